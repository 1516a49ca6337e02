#include "platform/file_system_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "testing/file_system_testing.h"

namespace tarnwick::platform {
namespace {

namespace fs = std::filesystem;

// A fresh directory holding a file, a directory, a FIFO and links to each, and a link to nothing.
class Entries {
 public:
  Entries() {
    write("file", content());
    fs::create_directory(path_ / "folder");
    if (::mkfifo((path_ / "fifo").c_str(), 0644) != 0) std::abort();
    fs::create_symlink("file", path_ / "link-to-file");
    fs::create_symlink("folder", path_ / "link-to-folder");
    fs::create_symlink("nowhere", path_ / "dangling");
  }

  // Bytes of every value, longer than one read of the implementation, so that reads are joined.
  static std::string content() {
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7);
    return bytes;
  }

  void write(const std::string& name, const std::string& bytes) const { directory_.write(name, bytes); }
  std::string operator/(const std::string& name) const { return directory_ / name; }

 private:
  testing::ScratchDirectory directory_{"file-system-test"};
  const fs::path path_ = directory_.path();
};

TEST(PosixFileSystemTest, StatusTellsTheKindFollowingLinksOrNot) {
  const Entries entries;
  struct Case {
    std::string name;
    std::optional<FileKind> followed;  // none: the status cannot be obtained
    std::optional<FileKind> unfollowed;
  };
  const Case cases[] = {
      {"file", FileKind::kRegular, FileKind::kRegular},
      {"folder", FileKind::kDirectory, FileKind::kDirectory},
      {"fifo", FileKind::kOther, FileKind::kOther},
      {"link-to-file", FileKind::kRegular, FileKind::kSymbolicLink},
      {"link-to-folder", FileKind::kDirectory, FileKind::kSymbolicLink},
      {"dangling", std::nullopt, FileKind::kSymbolicLink},
      {"absent", std::nullopt, std::nullopt},
  };
  FileSystem& fileSystem = localFileSystem();
  for (const Case& c : cases) {
    const auto followed = fileSystem.status(entries / c.name);
    const auto unfollowed = fileSystem.linkStatus(entries / c.name);
    EXPECT_EQ(followed ? std::optional(followed->kind) : std::nullopt, c.followed) << c.name;
    EXPECT_EQ(unfollowed ? std::optional(unfollowed->kind) : std::nullopt, c.unfollowed) << c.name;
  }
  EXPECT_EQ(fileSystem.status(entries / "dangling").error().text,
            "stat " + (entries / "dangling") + ": No such file or directory");
}

TEST(PosixFileSystemTest, ReadFileGivesTheWholeContentOrSaysWhatFailed) {
  const Entries entries;
  entries.write("empty", "");
  struct Case {
    std::string name;
    std::string expected;  // the content, or the error's text after the path
  };
  const Case cases[] = {
      {"file", Entries::content()},
      {"link-to-file", Entries::content()},
      {"empty", ""},
  };
  FileSystem& fileSystem = localFileSystem();
  for (const Case& c : cases) {
    const auto content = fileSystem.readFile(entries / c.name);
    ASSERT_TRUE(content.has_value()) << c.name << ": " << content.error().text;
    EXPECT_EQ(*content, c.expected) << c.name;
  }

  const Case failures[] = {
      {"absent", "open " + (entries / "absent") + ": No such file or directory"},
      {"dangling", "open " + (entries / "dangling") + ": No such file or directory"},
      {"folder", "read " + (entries / "folder") + ": Is a directory"},
      {"file/inside", "open " + (entries / "file/inside") + ": Not a directory"},
  };
  for (const Case& c : failures) {
    const auto content = fileSystem.readFile(entries / c.name);
    ASSERT_FALSE(content.has_value()) << c.name;
    EXPECT_EQ(content.error().text, c.expected);
  }
}

TEST(PosixFileSystemTest, CurrentDirectoryIsTheWorkingDirectoryWhileItExists) {
  FileSystem& fileSystem = localFileSystem();
  const fs::path before = fs::current_path();
  const auto current = fileSystem.currentDirectory();
  ASSERT_TRUE(current.has_value()) << current.error().text;
  EXPECT_EQ(*current, before.string());

  // A working directory removed from under the process has no path any more.
  const testing::ScratchDirectory scratch("file-system-cwd");
  const std::string gone = scratch / "gone";
  ASSERT_TRUE(fs::create_directory(gone));
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  const auto removed = fileSystem.currentDirectory();
  fs::current_path(before);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().text, "getcwd: No such file or directory");
}

// The steps of a replacement as the system sees them, each named with what it was applied to: "file" for
// the temporary file, "folder" for the directory. One replacement at a time.
class ReplacementSteps {
 public:
  ReplacementSteps() {
    system_ = replacementSystemCalls;
    replacementSystemCalls = {recordOpen, recordWrite, recordFsync, recordRename};
    steps_.clear();
    opened_.clear();
    temporaries_.clear();
  }
  ~ReplacementSteps() { replacementSystemCalls = system_; }
  ReplacementSteps(const ReplacementSteps&) = delete;
  ReplacementSteps& operator=(const ReplacementSteps&) = delete;

  static std::vector<std::string> steps() { return steps_; }
  static std::vector<std::string> temporaries() { return temporaries_; }

 private:
  static int recordOpen(const char* path, int flags, mode_t mode) {
    const int descriptor = system_.open(path, flags, mode);
    const bool folder = (flags & O_DIRECTORY) != 0;
    if (!folder) temporaries_.push_back(path);
    // The temporary file is made new, never opened through a link.
    const bool exclusive = (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0 && (flags & O_NOFOLLOW) != 0;
    opened_[descriptor] = folder ? "folder" : "file";
    steps_.push_back("open " + opened_[descriptor] + (folder || exclusive ? "" : " (not exclusive)"));
    return descriptor;
  }
  static ssize_t recordWrite(int descriptor, const void* bytes, size_t count) {
    steps_.push_back("write " + opened_[descriptor]);
    return system_.write(descriptor, bytes, count);
  }
  static int recordFsync(int descriptor) {
    steps_.push_back("fsync " + opened_[descriptor]);
    return system_.fsync(descriptor);
  }
  static int recordRename(const char* from, const char* to) {
    steps_.push_back("rename");
    return system_.rename(from, to);
  }
  static inline ReplacementSystemCalls system_{};  // the calls the recording passes on to
  static inline std::vector<std::string> steps_;
  static inline std::map<int, std::string> opened_;
  static inline std::vector<std::string> temporaries_;
};

// The content is forced to the disk before the new name takes the place of the old, and the folder after
// it: a power cut at any moment leaves the old content or the new one. Each replacement makes a temporary
// file of its own, exclusively.
TEST(PosixFileSystemTest, AReplacementSyncsTheContentBeforeTheRenameAndTheFolderAfter) {
  const testing::ScratchDirectory directory{"replacement-steps"};
  const std::string path = directory / "state";
  const ReplacementSteps recording;
  ASSERT_TRUE(localFileSystem().replaceFile(path, "first"));
  ASSERT_TRUE(localFileSystem().replaceFile(path, "second"));
  const std::vector<std::string> once = {"open file", "write file",  "fsync file",
                                         "rename",    "open folder", "fsync folder"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(ReplacementSteps::steps(), twice);
  const std::vector<std::string> temporaries = ReplacementSteps::temporaries();
  ASSERT_EQ(temporaries.size(), 2u);
  EXPECT_TRUE(temporaries[0].starts_with(path + ".tmp")) << temporaries[0];
  EXPECT_NE(temporaries[0], temporaries[1]);
  EXPECT_EQ(directory.read("state"), "second");
}

}  // namespace
}  // namespace tarnwick::platform
