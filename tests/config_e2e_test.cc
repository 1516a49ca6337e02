// Finding and reading the configuration file, seen from outside: which names are accepted, and the two
// fatal stops of a missing and of an unusable file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace tarnwick::e2e {
namespace {

const std::string kStartupMessage = "程序已启动，请不要关闭终端\n";
const std::string kMissingPanic = "panic: no such config file 当前目录没有config.json文件\n";
const std::string kUnusablePanic = "panic: read config error 读取配置文件错误\n";

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

// A fatal stop: the message as the first line on standard error, status 2, nothing on standard output.
void expectFatalStop(const RunResult& result, const std::string& panicLine, const std::string& label) {
  EXPECT_EQ(firstLine(result.standardError), panicLine) << label;
  EXPECT_EQ(result.exitStatus, 2) << label;
  EXPECT_EQ(result.standardOutput, "") << label;
  EXPECT_FALSE(result.timedOut) << label;
}

void expectStarted(const RunResult& result, const std::string& label) {
  EXPECT_EQ(result.exitStatus, 0) << label << "\n" << result.standardError;
  EXPECT_TRUE(result.standardOutput.starts_with(kStartupMessage)) << label;
}

TEST(ConfigEndToEndTest, MissingConfigurationIsAFatalStop) {
  ScratchDirectory empty;
  expectFatalStop(runBinary(tarnwickBinary(), empty.path()), kMissingPanic, "empty directory");

  // Directories, and links that lead to one or nowhere, do not count as the file.
  ScratchDirectory onlyDirectories;
  std::filesystem::create_directory(onlyDirectories.path() / "config.json");
  std::filesystem::create_directory(onlyDirectories.path() / "config");
  std::filesystem::create_directory_symlink("config.json", onlyDirectories.path() / "config.ini");
  std::filesystem::create_symlink("nowhere.json", onlyDirectories.path() / "config.toml");
  expectFatalStop(runBinary(tarnwickBinary(), onlyDirectories.path()), kMissingPanic, "only directories");
}

TEST(ConfigEndToEndTest, UnusableConfigurationIsAFatalStop) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"config.yaml", "app:\n  model: s\n  exec_mode: bash\n"},
      {"config.json", "\xEF\xBB\xBF{}"},
      {"config.json", "[]"},
      {"config.json", "[{\"app\": {}}]"},
      {"config.json", "\"text\""},
      {"config.json", "42"},
      {"config.json", ""},
      {"config.json", "{\"app\": {\"model\": \"s\",}}"},
      {"config.json", "{} // comment"},
      {"config.json", "{\"n\": 1e400}"},
      {"config.json", std::string(100000, '[')},
      {"config.json", "{\"a\":" + std::string(20000, '[') + std::string(20000, ']') + "}"},
  };
  for (const Case& c : cases) {
    ScratchDirectory directory;
    directory.write(c.name, c.content);
    expectFatalStop(runBinary(tarnwickBinary(), directory.path()), kUnusablePanic,
                    std::string(c.name) + ": " + c.content.substr(0, 40));
  }
}

TEST(ConfigEndToEndTest, AlternativeNamesAreReadAsJsonInTheirOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    bool starts;
  };
  const Case cases[] = {
      {{{"config.ini", "{}"}}, true},
      {{{"config", "{\"app\": {}}"}}, true},
      {{{"config.json", "null"}}, true},
      {{{"config.json", " \t\r\n{\"APP\": {\"Model\": \"x\", \"Crontab_Cmd\": []}} \n"}}, true},
      // config.json comes first, so a broken later name does not matter, and the other way round.
      {{{"config.json", "{}"}, {"config.toml", "not json"}}, true},
      {{{"config.json", "not json"}, {"config.toml", "{}"}}, false},
      {{{"config.ini", "{}"}, {"config", "not json"}}, true},
      {{{"config.ini", "not json"}, {"config", "{}"}}, false},
      {{{"config.env", "{}"}, {"config.ini", "not json"}}, true},
  };
  for (const Case& c : cases) {
    ScratchDirectory directory;
    std::string label;
    for (const auto& [name, content] : c.files) {
      directory.write(name, content);
      label += name + "=" + content + " ";
    }
    const RunResult result = runBinary(tarnwickBinary(), directory.path());
    if (c.starts) {
      expectStarted(result, label);
    } else {
      expectFatalStop(result, kUnusablePanic, label);
    }
  }

  // A directory named config.json is passed over for the next name.
  ScratchDirectory withDirectory;
  std::filesystem::create_directory(withDirectory.path() / "config.json");
  withDirectory.write("config.ini", "{}");
  expectStarted(runBinary(tarnwickBinary(), withDirectory.path()), "directory config.json, config.ini");

  // A link to a file is read through.
  ScratchDirectory withLink;
  withLink.write("settings.json", "{}");
  std::filesystem::create_symlink("settings.json", withLink.path() / "config.json");
  expectStarted(runBinary(tarnwickBinary(), withLink.path()), "linked config.json");
}

}  // namespace
}  // namespace tarnwick::e2e
