#pragma once
// The path of the running test program, so that a test can start it again as a child that plays a role:
// the one program sure to exist on every platform.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

std::string thisProgram();

// The arguments that make this program, started again as `name`, run its disabled test `roleTest` alone,
// with `role` after that test's name in the filter, where the test reads what to do.
std::vector<std::string> roleArguments(std::string_view name, std::string_view roleTest,
                                       std::string_view role);

// A role of the form VERB=ARGUMENT (or VERB alone), as the role's test finds it in its filter.
struct Role {
  std::string verb;
  std::string argument;  // "" when the role has none
};

// The role in the test filter that roleArguments made; none when the program was not started in a role.
std::optional<Role> roleInFilter(std::string_view filter);

}  // namespace tarnwick::testing
