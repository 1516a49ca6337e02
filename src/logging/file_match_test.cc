#include "logging/file_match.h"

#include <gtest/gtest.h>

#include "logging/logging_test_support.h"

namespace tarnwick::logging {
namespace {

using testing::ScratchDirectory;
using testing::writeFile;

TEST(FileMatchTest, WildcardMatchesRunsOfCharactersCaseSensitively) {
  struct Case {
    std::string pattern;
    std::string name;
    bool matches;
  };
  const Case cases[] = {
      {"tarnwick-*-*-*.log", "tarnwick-2024-03-05.log", true},
      {"tarnwick-*-*-*.log", "tarnwick-old-copy-1.log", true},
      {"tarnwick-*-*-*.log", "tarnwick--.log", false},
      {"tarnwick-*-*-*.log", "tarnwick---.log", true},
      {"tarnwick-*-*-*.log", "tarnwick.log", false},
      {"tarnwick-*-*-*.log", "tarnwick-2024-03-05.log_lock", false},
      {"tarnwick-*-*-*.log", "Tarnwick-2024-03-05.log", false},
      {"tarnwick-*-*-*.log", "tarnwick-2024-03-05.LOG", false},
      {"*", "", true},
      {"a*b*c", "abbbcbc", true},
      {"a*b*c", "abbbcb", false},
      {"a?c", "abc", false},  // only "*" is special
      {"a?c", "a?c", true},
      {"*", "a/b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(FileMatchTest, FindsExistingEntriesInAscendingOrder) {
  ScratchDirectory directory;
  std::filesystem::create_directories(directory / "logs/2024");
  std::filesystem::create_directories(directory / "logs/2023");
  for (const char* name : {"logs/b-1.log", "logs/a-2.log", "logs/a-1.log", "logs/a.log", "logs/2024/x-1.log",
                           "logs/2023/x-9.log", "logs/2023/y-1.txt"}) {
    writeFile(directory / name, "");
  }
  std::filesystem::create_symlink("missing-target", directory / "logs/c-1.log");  // dangling links count too

  EXPECT_EQ(findMatchingPaths(platform::localFileSystem(), directory / "logs/*-*.log"),
            (std::vector<std::string>{directory / "logs/a-1.log", directory / "logs/a-2.log",
                                      directory / "logs/b-1.log", directory / "logs/c-1.log"}));
  EXPECT_EQ(findMatchingPaths(platform::localFileSystem(), directory / "logs/*/x-*.log"),
            (std::vector<std::string>{directory / "logs/2023/x-9.log", directory / "logs/2024/x-1.log"}));
  EXPECT_EQ(findMatchingPaths(platform::localFileSystem(), directory / "logs/a.log"),
            (std::vector<std::string>{directory / "logs/a.log"}));
  EXPECT_TRUE(findMatchingPaths(platform::localFileSystem(), directory / "missing/*.log").empty());
  EXPECT_TRUE(findMatchingPaths(platform::localFileSystem(), directory / "logs/a.log/*").empty());
}

}  // namespace
}  // namespace tarnwick::logging
