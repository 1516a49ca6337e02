#include "app/service_readiness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/clock_testing.h"
#include "testing/memory_file_system_testing.h"

namespace tarnwick::app {
namespace {

// The faults that would end the service refuse it in the words of its fatal stop; refused tasks only warn.
TEST(ServiceReadiness, RefusesWhatWouldEndTheServiceAndWarnsOfRefusedTasks) {
  const struct {
    const char* what;
    std::optional<std::string> configuration;  // none: no configuration file in the folder
    bool shellFound;
    std::string error;  // empty when ready
    std::vector<std::string> warnings;
  } cases[] = {
      {"no configuration", std::nullopt, true, "no such config file 当前目录没有config.json文件", {}},
      {"not JSON", "{", true, "read config error 读取配置文件错误", {}},
      {"an exec mode naming no shell",
       R"({"app": {"exec_mode": "zsh"}})",
       true,
       "只支持定义 bash 或 cmd 命令执行！",
       {}},
      {"the shell cannot be found",
       R"({"app": {"exec_mode": "bash"}})",
       false,
       "请确认当前系统支持 bash 或 cmd 命令的执行环境，并且已添加至环境变量。错误：exec: \"bash\": "
       "executable file not found in %PATH%",
       {}},
      {"every task accepted",
       R"({"app": {"crontab_cmd": [{"Crontab": "*/5 * * * *", "Cmd": "echo a"}]}})",
       true,
       "",
       {}},
      {"a refused task among accepted ones",
       R"({"app": {"crontab_cmd": [{"Crontab": "*/5 * * * *", "Cmd": "echo a"},
                                  {"Crontab": "61 * * * *", "Cmd": "echo b"}]}})",
       true,
       "",
       {"task \"61 * * * *\" is refused: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clock, file system and list of searches are made anew for each case, so no configuration
    // file or searched name carries over from the one before.
    const testing::FakeClock clock{platform::WallTime{}};
    testing::MemoryFileSystem fileSystem(clock, "/srv/jobs");
    // An absent value leaves the folder without a config.json, which is a different case from a
    // file whose content cannot be parsed, such as the lone "{".
    if (c.configuration) {
      auto file = fileSystem.openForAppend("/srv/jobs/config.json");
      ASSERT_TRUE(file.has_value());
      ASSERT_TRUE((*file)->write(*c.configuration).has_value());
    }
    std::vector<std::string> searched;
    const ReadinessServices services{
        fileSystem, [&](std::string_view name) -> std::expected<std::string, platform::Error> {
          searched.emplace_back(name);
          if (!c.shellFound) {
            return std::unexpected(
                platform::Error{"exec: \"" + std::string(name) + "\": executable file not found in %PATH%"});
          }
          return "/bin/" + std::string(name);
        }};
    const auto checked = checkServiceReadiness(services);
    if (!c.error.empty()) {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().text, c.error);
      // The search is not checked for these cases, as a configuration that fails to load never
      // gets that far.
      continue;
    }
    ASSERT_TRUE(checked.has_value()) << checked.error().text;
    ASSERT_EQ(checked->size(), c.warnings.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      // Only the start of a warning is fixed, since the reason after "is refused: " is worded
      // elsewhere. The size check then requires that some reason follows: for the minute 61, the
      // text must be longer than the prefix ending in that colon and space.
      EXPECT_TRUE((*checked)[i].starts_with(c.warnings[i])) << (*checked)[i];
      EXPECT_GT((*checked)[i].size(), c.warnings[i].size()) << "the warning gives the reason";
    }
    // No configuration that reaches this line sets exec_mode, so the one name expected is the
    // default's; a second search in the same check would fail here too.
    EXPECT_EQ(searched, std::vector<std::string>{"cmd"}) << "the default exec mode's shell is searched for";
  }
}

}  // namespace
}  // namespace tarnwick::app
