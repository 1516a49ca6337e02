/*
 * Checks that a fault planted in the in-memory file system fails the operation it names with the
 * exact error text, and leaves the stored files as they were. Both tests drive a table of cases
 * through one loop: plant a fault, run the operation, compare its text from `outcome`, then clear
 * the faults. The cases of a table share one file system, so what an earlier case creates is still
 * there for later ones.
 */
#include "testing/memory_file_system_testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/clock_testing.h"

namespace tarnwick::testing {
namespace {

// The outcome of an operation as text: "done", or the error's text.
template <typename T>
std::string outcome(const std::expected<T, platform::Error>& result) {
  return result ? "done" : result.error().text;
}

// The template above fixes the error type as `platform::Error`, so link results need this
// overload, which takes the text from the `Error` nested in `LinkError`.
std::string outcome(const std::expected<void, platform::LinkError>& result) {
  return result ? "done" : result.error().error.text;
}

TEST(MemoryFileSystemTest, InjectedFaultsFailTheChosenOperationOnTheChosenPathOnly) {
  // Declared before the file system, which keeps a reference to it, so that it is destroyed after
  // it.
  FakeClock clock{platform::WallTime{}};
  MemoryFileSystem fileSystem(clock, "/work");
  ASSERT_TRUE(fileSystem.createDirectories("/work/logs"));
  ASSERT_TRUE(fileSystem.openForAppend("/work/logs/a.log"));
  struct Case {
    FileOperation operation;
    std::string path;  // the fault's path; relative ones start from the current directory
    std::function<std::string()> hit;
    std::string error;
    std::function<std::string()> miss;  // another path, or another operation on that path
  };
  // Each `hit` runs twice, failing and then succeeding, with `miss` in between, so order matters:
  // the rename's `miss` creates b.log, and the second `hit` renames a.log over it.
  const Case cases[] = {
      {FileOperation::kCreateSymbolicLink, "logs/a.log_symlink",
       [&] { return outcome(fileSystem.createSymbolicLink("a.log", "/work/logs/a.log_symlink")); },
       "symlink a.log /work/logs/a.log_symlink: Operation not permitted",
       [&] { return outcome(fileSystem.createSymbolicLink("a.log_symlink", "/work/logs/other")); }},
      {FileOperation::kCreateDirectories, "/work/logs/deep",
       [&] { return outcome(fileSystem.createDirectories("/work/logs/deep/er")); },
       "mkdir /work/logs/deep: Permission denied",
       [&] { return outcome(fileSystem.createDirectories("/work/x")); }},
      {FileOperation::kRename, "/work/logs/b.log",
       [&] { return outcome(fileSystem.rename("/work/logs/a.log", "./logs/b.log")); },
       "rename /work/logs/a.log ./logs/b.log: Permission denied",
       [&] { return outcome(fileSystem.createExclusive("/work/logs/b.log")); }},
      {FileOperation::kWrite, "/work/logs/c.log",
       [&] { return outcome((*fileSystem.openForAppend("logs/c.log"))->write("x")); },
       "write logs/c.log: No space left on device",
       [&] { return outcome(fileSystem.openForAppend("logs/c.log")); }},
      {FileOperation::kCurrentDirectory, "", [&] { return outcome(fileSystem.currentDirectory()); },
       "getcwd: Permission denied", [&] { return outcome(fileSystem.status("/work")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The message is what follows the last ": " in the expected error, so "getcwd: Permission
    // denied" gives "Permission denied". An empty path becomes none, which matches the operation
    // wherever it is applied.
    fileSystem.injectFault(c.operation, c.path.empty() ? std::nullopt : std::optional(c.path),
                           c.error.substr(c.error.rfind(": ") + 2));
    EXPECT_EQ(c.hit(), c.error);
    // Runs with the fault still in place, to show that it reaches no further than its own
    // operation and path.
    EXPECT_EQ(c.miss(), "done");
    fileSystem.clearFaults();
    EXPECT_EQ(c.hit(), "done");
  }
  // A failed operation changes nothing.
  fileSystem.injectFault(FileOperation::kRemove, std::nullopt, "Read-only file system");
  EXPECT_EQ(outcome(fileSystem.remove("/work/logs/c.log")), "remove /work/logs/c.log: Read-only file system");
  // A single "x" also shows that the failed write in the table above added nothing: only the `hit`
  // after `clearFaults` wrote.
  EXPECT_EQ(fileSystem.fileContent("/work/logs/c.log"), "x");
}

TEST(MemoryFileSystemTest, AFailedReplacementLeavesTheOldContentAndNoTemporaryFile) {
  FakeClock clock{platform::WallTime{}};
  MemoryFileSystem fileSystem(clock, "/work");
  ASSERT_TRUE(fileSystem.replaceFile("state", "old"));
  // The temporary file is named anew for each replacement: the errors begin with the step and the name's
  // stem, and end with the message.
  struct Case {
    FileOperation operation;
    std::string path;
    std::string start;
    std::string end;
  };
  // The faults name the file being replaced, yet the first two errors name the temporary one.
  const Case cases[] = {
      {FileOperation::kReplaceFile, "/work/state", "open state.tmp-", ": Permission denied"},
      {FileOperation::kWrite, "state", "write state.tmp-", ": No space left on device"},
      {FileOperation::kRename, "/work/state", "rename state.tmp-", " state: Read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    fileSystem.injectFault(c.operation, c.path, c.end.substr(c.end.rfind(": ") + 2));
    const std::string error = outcome(fileSystem.replaceFile("state", "new"));
    EXPECT_TRUE(error.starts_with(c.start) && error.ends_with(c.end)) << error;
    EXPECT_EQ(fileSystem.fileContent("/work/state"), "old");
    // A leftover temporary file would appear here as a second name.
    EXPECT_EQ(fileSystem.listDirectory("/work"), std::vector<std::string>{"state"});
    fileSystem.clearFaults();
  }
  EXPECT_EQ(outcome(fileSystem.replaceFile("state", "new")), "done");
  EXPECT_EQ(fileSystem.fileContent("/work/state"), "new");
}

}  // namespace
}  // namespace tarnwick::testing
