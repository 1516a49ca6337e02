/*
 * Writes a role into a child's test filter and reads it back, with the first colon as the border
 * between test name and role.
 */
#include "testing/this_program.h"

namespace tarnwick::testing {

std::vector<std::string> roleArguments(std::string_view name, std::string_view roleTest,
                                       std::string_view role) {
  return {std::string(name), "--gtest_also_run_disabled_tests",
          "--gtest_filter=" + std::string(roleTest) + ":" + std::string(role)};
}

std::optional<Role> roleInFilter(std::string_view filter) {
  const std::size_t colon = filter.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view role = filter.substr(colon + 1);
  // Only the first '=' splits, so "write=a=b" gives verb "write" and argument "a=b".
  const std::size_t equals = role.find('=');
  if (equals == std::string_view::npos) return Role{std::string(role), ""};
  return Role{std::string(role.substr(0, equals)), std::string(role.substr(equals + 1))};
}

}  // namespace tarnwick::testing
