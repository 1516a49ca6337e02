#pragma once
// Helpers shared by the logging tests: a settable clock, the place a test keeps its log files (the
// machine's disk or a file system in memory), and a sink that collects the lines logging reports on
// standard error.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "logging/output.h"
#include "logging/rotating_writer.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "platform/zone_database.h"
#include "testing/clock_testing.h"
#include "testing/file_system_testing.h"
#include "testing/memory_file_system_testing.h"
#include "testing/platform_traits.h"

namespace tarnwick::logging::testing {

using tarnwick::testing::FakeClock;
using tarnwick::testing::ScratchDirectory;

// The zone of the logging tests. Shanghai keeps UTC+8 all year, so the local day differs from the UTC day
// for eight hours of it.
inline const time::TimeZone& shanghai() { return *platform::findIanaZone("Asia/Shanghai"); }

// A writer of the files `namePattern` names and of the link `linkName` that removes files after seven days,
// as the program's does, but on the test's clock, file system and error sink, in Shanghai time. The test
// fails when the writer cannot be made.
inline std::unique_ptr<RotatingWriter> makeTestWriter(
    const std::string& namePattern, const std::string& linkName, const platform::Clock& clock,
    platform::FileSystem& fileSystem, ErrorSink errorSink,
    std::chrono::seconds rotationPeriod = std::chrono::hours{24}) {
  auto writer = RotatingWriter::create({
      .namePattern = namePattern,
      .linkName = linkName,
      .maxAge = std::chrono::days{7},
      .rotationPeriod = rotationPeriod,
      .clock = &clock,
      .zone = &shanghai(),
      .fileSystem = &fileSystem,
      .errorSink = std::move(errorSink),
  });
  EXPECT_TRUE(writer) << writer.error().text;
  return writer ? std::move(*writer) : nullptr;
}

// The instant at which a zone with a fixed offset shows the given wall-clock time.
inline platform::WallTime instantAt(std::chrono::year_month_day date, std::chrono::seconds timeOfDay,
                                    std::chrono::seconds utcOffset) {
  return platform::WallTime{std::chrono::sys_days{date} + timeOfDay - utcOffset};
}

// Where a test keeps its files, with the file system the code under test is given for them. A test
// prepares and inspects its files through this, so that one test runs on every kind: in memory on every
// platform, and on the machine's own disk where the expected system messages are known (POSIX).
class Workspace {
 public:
  virtual ~Workspace() = default;
  virtual platform::FileSystem& fileSystem() = 0;
  // The absolute path of a name inside the workspace.
  virtual std::string path(const std::string& relative) const = 0;

  // Creates or replaces a file with the content.
  virtual void writeFile(const std::string& path, const std::string& content) = 0;
  // The content of the file the path leads to; "" when there is none.
  virtual std::string readFile(const std::string& path) const = 0;
  // The target of the symbolic link; "" when the path names no link.
  virtual std::string readLink(const std::string& path) const = 0;
  // Whether there is an entry of that name (a dangling link counts).
  virtual bool exists(const std::string& path) const = 0;
  virtual void createDirectories(const std::string& path) = 0;
  virtual void createSymbolicLink(const std::string& target, const std::string& linkPath) = 0;
  // Removes the entry and everything under it; nothing when it is absent.
  virtual void removeAll(const std::string& path) = 0;
  // Sets the modification time of the entry itself (of a link, the link's own).
  virtual bool setModificationTime(const std::string& path, platform::WallTime time) = 0;
  // Puts a file at the path whose writes fail with "No space left on device"; false where that cannot
  // be had (a disk without /dev/full).
  virtual bool makeWritesFail(const std::string& path) = 0;
};

enum class WorkspaceKind { kMemory, kDisk };

inline std::string workspaceName(const ::testing::TestParamInfo<WorkspaceKind>& info) {
  return info.param == WorkspaceKind::kMemory ? "Memory" : "Disk";
}

// A scratch directory on the machine's disk, used through the machine's file system.
class DiskWorkspace final : public Workspace {
 public:
  platform::FileSystem& fileSystem() override { return platform::localFileSystem(); }
  std::string path(const std::string& relative) const override { return directory_ / relative; }
  void writeFile(const std::string& path, const std::string& content) override {
    tarnwick::testing::writeWholeFile(path, content);
  }
  std::string readFile(const std::string& path) const override {
    return tarnwick::testing::readWholeFile(path);
  }
  std::string readLink(const std::string& path) const override {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
  }
  bool exists(const std::string& path) const override {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
  }
  void createDirectories(const std::string& path) override { std::filesystem::create_directories(path); }
  void createSymbolicLink(const std::string& target, const std::string& linkPath) override {
    std::filesystem::create_symlink(target, linkPath);
  }
  void removeAll(const std::string& path) override { std::filesystem::remove_all(path); }
  bool setModificationTime(const std::string& path, platform::WallTime time) override {
    return tarnwick::testing::setModificationTime(path, time);
  }
  bool makeWritesFail(const std::string& path) override {
    if (!exists("/dev/full")) return false;
    createSymbolicLink("/dev/full", path);
    return true;
  }

 private:
  ScratchDirectory directory_{"tarnwick-logging"};
};

// A file system in memory for one test that lives on until the process ends. A writer removes old files on
// a thread of its own that nobody waits for, which may still be at work when the test is over: like the
// machine's file system, the one in memory (and the clock it stamps entries with) must outlive it. Once
// the test is gone, the clock answers its last reading of the test's clock.
class LastingMemoryFileSystem {
 public:
  LastingMemoryFileSystem(const platform::Clock& testClock, const std::string& currentDirectory) {
    struct KeptList {
      platform::Mutex mutex;
      std::vector<std::unique_ptr<Kept>> kept GUARDED_BY(mutex);
    };
    static KeptList* const all = new KeptList();  // reachable, never freed
    platform::MutexLock lock(all->mutex);
    all->kept.push_back(std::make_unique<Kept>(testClock, currentDirectory));
    kept_ = all->kept.back().get();
  }
  ~LastingMemoryFileSystem() { kept_->clock.release(); }
  LastingMemoryFileSystem(const LastingMemoryFileSystem&) = delete;
  LastingMemoryFileSystem& operator=(const LastingMemoryFileSystem&) = delete;

  tarnwick::testing::MemoryFileSystem& get() const { return kept_->fileSystem; }

 private:
  class ReleasableClock final : public platform::Clock {
   public:
    explicit ReleasableClock(const platform::Clock& source) : source_(&source), last_(source.now()) {}
    platform::WallTime now() const override EXCLUDES(mutex_) {
      platform::MutexLock lock(mutex_);
      if (source_ != nullptr) last_ = source_->now();
      return last_;
    }
    void release() EXCLUDES(mutex_) {
      platform::MutexLock lock(mutex_);
      source_ = nullptr;
    }

   private:
    mutable platform::Mutex mutex_;
    const platform::Clock* source_ GUARDED_BY(mutex_);
    mutable platform::WallTime last_ GUARDED_BY(mutex_);
  };
  struct Kept {
    Kept(const platform::Clock& testClock, const std::string& currentDirectory)
        : clock(testClock), fileSystem(clock, currentDirectory) {}
    ReleasableClock clock;
    tarnwick::testing::MemoryFileSystem fileSystem;
  };
  Kept* kept_;
};

// A file system in memory whose times come from the test's clock.
class MemoryWorkspace final : public Workspace {
 public:
  explicit MemoryWorkspace(const platform::Clock& clock)
      : lasting_(clock, "/home/user"), fileSystem_(lasting_.get()) {
    (void)fileSystem_.createDirectories(path(""));
  }
  tarnwick::testing::MemoryFileSystem& fileSystem() override { return fileSystem_; }
  std::string path(const std::string& relative) const override { return "/home/user/scratch/" + relative; }
  void writeFile(const std::string& path, const std::string& content) override {
    fileSystem_.removeAll(path);
    if (auto file = fileSystem_.openForAppend(path)) (void)(*file)->write(content);
  }
  std::string readFile(const std::string& path) const override {
    return fileSystem_.fileContent(path).value_or("");
  }
  std::string readLink(const std::string& path) const override {
    return fileSystem_.linkTarget(path).value_or("");
  }
  bool exists(const std::string& path) const override { return fileSystem_.linkStatus(path).has_value(); }
  void createDirectories(const std::string& path) override { (void)fileSystem_.createDirectories(path); }
  void createSymbolicLink(const std::string& target, const std::string& linkPath) override {
    (void)fileSystem_.createSymbolicLink(target, linkPath);
  }
  void removeAll(const std::string& path) override { fileSystem_.removeAll(path); }
  bool setModificationTime(const std::string& path, platform::WallTime time) override {
    return fileSystem_.setModificationTime(path, time);
  }
  bool makeWritesFail(const std::string& path) override {
    fileSystem_.injectFault(tarnwick::testing::FileOperation::kWrite, path, "No space left on device");
    return true;
  }

 private:
  LastingMemoryFileSystem lasting_;
  tarnwick::testing::MemoryFileSystem& fileSystem_;
};

inline std::unique_ptr<Workspace> makeWorkspace(WorkspaceKind kind, const platform::Clock& clock) {
  if (kind == WorkspaceKind::kMemory) return std::make_unique<MemoryWorkspace>(clock);
  return std::make_unique<DiskWorkspace>();
}

// The kinds a workspace test runs on here: the machine's disk only where its messages are the POSIX ones
// the tests expect (the Windows file system is held to the same contract by the platform's tests).
inline std::vector<WorkspaceKind> workspaceKinds() {
  if (!tarnwick::testing::fileSystemFailsWithPosixMessages()) return {WorkspaceKind::kMemory};
  return {WorkspaceKind::kMemory, WorkspaceKind::kDisk};
}

class CollectedLines {
 public:
  ErrorSink sink() {
    return [this](std::string_view line) {
      platform::MutexLock lock(mutex_);
      lines_.emplace_back(line);
    };
  }
  std::vector<std::string> lines() const EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return lines_;
  }
  void clear() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    lines_.clear();
  }

 private:
  mutable platform::Mutex mutex_;
  std::vector<std::string> lines_ GUARDED_BY(mutex_);
};

}  // namespace tarnwick::logging::testing
