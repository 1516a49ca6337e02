#include "testing/this_program.h"

namespace tarnwick::testing {

std::vector<std::string> roleArguments(std::string_view name, std::string_view roleTest,
                                       std::string_view role) {
  return {std::string(name), "--gtest_also_run_disabled_tests",
          "--gtest_filter=" + std::string(roleTest) + ":" + std::string(role)};
}

}  // namespace tarnwick::testing
