/*
 * Checks the matcher alone on a table of pattern and name pairs, then the search on real entries.
 * The search test runs once for each workspace kind, building a small tree through the workspace
 * and searching it through the same workspace's file system. Expected paths are compared as whole
 * ordered lists, so an extra, missing or misplaced entry fails.
 */
#include "logging/file_match.h"

#include <gtest/gtest.h>

#include "logging/logging_test_support.h"

namespace tarnwick::logging {
namespace {

using testing::WorkspaceKind;

TEST(FileMatchTest, WildcardMatchesRunsOfCharactersCaseSensitively) {
  struct Case {
    std::string pattern;
    std::string name;
    bool matches;
  };
  // The name pattern needs three "-" and then ".log" at the very end: "tarnwick--.log" has one "-"
  // too few, while "tarnwick---.log" passes with each "*" empty.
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

class FileMatchOnFilesTest : public ::testing::TestWithParam<WorkspaceKind> {
 protected:
  testing::FakeClock clock_{platform::WallTime{}};
  // Declared after clock_ because makeWorkspace is given that clock, and members are built in
  // order of declaration.
  std::unique_ptr<testing::Workspace> workspace_ = testing::makeWorkspace(GetParam(), clock_);
};

INSTANTIATE_TEST_SUITE_P(Workspaces, FileMatchOnFilesTest, ::testing::ValuesIn(testing::workspaceKinds()),
                         testing::workspaceName);

TEST_P(FileMatchOnFilesTest, FindsExistingEntriesInAscendingOrder) {
  testing::Workspace& directory = *workspace_;
  directory.createDirectories(directory.path("logs/2024"));
  directory.createDirectories(directory.path("logs/2023"));
  for (const char* name : {"logs/b-1.log", "logs/a-2.log", "logs/a-1.log", "logs/a.log", "logs/2024/x-1.log",
                           "logs/2023/x-9.log", "logs/2023/y-1.txt"}) {
    directory.writeFile(directory.path(name), "");
  }
  directory.createSymbolicLink("missing-target", directory.path("logs/c-1.log"));  // dangling links count too

  // Takes the names by value so that it can turn them into workspace paths in place.
  const auto paths = [&](std::vector<std::string> names) {
    for (std::string& name : names) name = directory.path(name);
    return names;
  };
  platform::FileSystem& fileSystem = directory.fileSystem();
  // "logs/a.log" is left out because it has no "-".
  EXPECT_EQ(findMatchingPaths(fileSystem, directory.path("logs/*-*.log")),
            paths({"logs/a-1.log", "logs/a-2.log", "logs/b-1.log", "logs/c-1.log"}));
  EXPECT_EQ(findMatchingPaths(fileSystem, directory.path("logs/*/x-*.log")),
            paths({"logs/2023/x-9.log", "logs/2024/x-1.log"}));
  EXPECT_EQ(findMatchingPaths(fileSystem, directory.path("logs/a.log")), paths({"logs/a.log"}));
  EXPECT_TRUE(findMatchingPaths(fileSystem, directory.path("missing/*.log")).empty());
  EXPECT_TRUE(findMatchingPaths(fileSystem, directory.path("logs/a.log/*")).empty());
}

}  // namespace
}  // namespace tarnwick::logging
