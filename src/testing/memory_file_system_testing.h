#pragma once
// For tests: a file system held in memory that behaves as the POSIX one does and can be told to fail.
// Code above the seam runs against it unchanged, on every platform, and a test can make any operation on
// any path fail with the error it chooses (a full disk, symbolic links refused, a denied directory), which
// the machine's own file system cannot be made to do on demand.
//
// Paths are '/'-separated; a relative path is taken from the current directory given at construction.
// Symbolic links are followed as the system follows them, a relative target from the link's own
// directory. Failures read as the POSIX implementation's do ("open PATH: No such file or directory"), with
// the same operation names, so that one expectation serves both.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace tarnwick::testing {

// What a fault can be attached to: each operation of platform::FileSystem, and writes to an open file.
// A replacement meets three of them in turn, as its steps on disk would: kReplaceFile as it creates the
// temporary file, kWrite as it fills it (both matched on the file's path or the temporary's, which is
// named for each replacement anew), and kRename as it renames it over the file.
enum class FileOperation {
  kCreateDirectories,
  kOpenForAppend,
  kCreateExclusive,
  kCreateSymbolicLink,
  kRename,
  kReplaceFile,
  kListDirectory,
  kCurrentDirectory,
  kReadFile,
  kStatus,
  kLinkStatus,
  kRemove,
  kWrite,
};

class MemoryFileSystem final : public platform::FileSystem {
 public:
  // Starts with the root and the current directory (with its parents) and nothing else. Every change
  // stamps the changed entry, and the directory whose names changed, with the clock's time. The clock
  // must outlive the file system, and the file system every file opened on it.
  explicit MemoryFileSystem(const platform::Clock& clock, const std::string& currentDirectory = "/");
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  std::expected<void, platform::Error> createDirectories(const std::string& path) override;
  std::expected<std::unique_ptr<platform::File>, platform::Error> openForAppend(
      const std::string& path) override;
  std::expected<std::unique_ptr<platform::HeldFile>, platform::Error> createExclusive(
      const std::string& path) override;
  std::expected<void, platform::LinkError> createSymbolicLink(const std::string& target,
                                                              const std::string& linkPath) override;
  std::expected<void, platform::Error> rename(const std::string& from, const std::string& to) override;
  // The steps happen under one hold of the lock, so no reader sees the temporary file half written. Nothing
  // needs forcing to a disk here.
  std::expected<void, platform::Error> replaceFile(const std::string& path,
                                                   std::string_view content) override;
  std::expected<std::vector<std::string>, platform::Error> listDirectory(const std::string& path) override;
  std::expected<std::string, platform::Error> currentDirectory() override;
  std::expected<std::string, platform::Error> readFile(const std::string& path) override;
  std::expected<platform::FileStatus, platform::Error> status(const std::string& path) override;
  std::expected<platform::FileStatus, platform::Error> linkStatus(const std::string& path) override;
  std::expected<void, platform::Error> remove(const std::string& path) override;

  // From now on, `operation` fails with `message` where one of its paths is `path` (compared after both
  // are made absolute and normal: "logs/./a" and "/cwd/logs/a" are one path), or wherever it is applied
  // when `path` is none. The error has the operation's usual form, e.g. "symlink TARGET LINK: MESSAGE";
  // a link's target is content, not a path it is applied to. A write fault names the path the file was
  // opened under. Nothing is changed by a failed operation.
  void injectFault(FileOperation operation, std::optional<std::string> path, std::string message);
  void clearFaults();
  // From now on no symbolic link can be made, as on a system that refuses them altogether (no right to
  // make them, or a file system without them): every attempt fails with `message`, marked as refused.
  void refuseSymbolicLinks(std::string message);

  // Direct access for preparing and inspecting a test's files, beside the interface above.
  // The content of the file a path leads to (links followed), or none.
  std::optional<std::string> fileContent(const std::string& path) const;
  // The target of the symbolic link itself, or none when the path names no link.
  std::optional<std::string> linkTarget(const std::string& path) const;
  // Sets the owner, group and permission bits of the entry itself, and its change time to now, as chown and
  // chmod do; false when there is none.
  bool setOwnership(const std::string& path, std::uint32_t owner, std::uint32_t group,
                    std::uint32_t permissions);
  // Sets the modification time of the entry itself (not of a link's target); false when there is none.
  bool setModificationTime(const std::string& path, platform::WallTime time);
  // Removes the entry and, for a directory, everything under it; nothing when it is absent.
  void removeAll(const std::string& path);

 private:
  struct Node;
  struct Fault {
    FileOperation operation;
    std::optional<std::string> path;
    std::string message;
  };
  class MemoryFile;
  struct Lookup;

  std::string absolute(const std::string& path) const;
  // The error of the first fault that applies; `matched` are the paths compared, `shown` those in the text.
  std::optional<platform::Error> injected(FileOperation operation, std::string_view name,
                                          std::initializer_list<std::string_view> paths) const
      REQUIRES(mutex_);
  std::optional<platform::Error> injected(FileOperation operation, std::string_view name,
                                          std::initializer_list<std::string_view> shown,
                                          std::initializer_list<std::string_view> matched) const
      REQUIRES(mutex_);
  Lookup find(const std::string& path, bool followLast) const REQUIRES(mutex_);
  std::expected<std::unique_ptr<platform::File>, platform::Error> open(FileOperation operation,
                                                                       const std::string& path,
                                                                       bool exclusive) EXCLUDES(mutex_);
  // The file at `path`, created empty when absent: what open gives a handle on, faults aside.
  std::expected<std::shared_ptr<Node>, platform::Error> openNode(const std::string& path, bool exclusive)
      REQUIRES(mutex_);
  std::expected<void, platform::Error> renameEntry(const std::string& from, const std::string& to)
      REQUIRES(mutex_);
  // Removes the entry itself (not what a link leads to) and everything under it; nothing when it is absent.
  void eraseEntry(const std::string& path) REQUIRES(mutex_);
  std::expected<void, platform::Error> createDirectoryAndParents(const std::string& directory)
      REQUIRES(mutex_);
  void touch(Node& node) const REQUIRES(mutex_);
  static platform::FileStatus statusOf(const Node& node);

  const platform::Clock& clock_;
  std::string currentDirectory_;  // absolute and normal
  // Guards the members below and every node's content. A node is reached through `root_` or held by an
  // open file, so its own fields cannot name this lock; every function that touches one holds it.
  mutable platform::Mutex mutex_;
  std::shared_ptr<Node> root_ GUARDED_BY(mutex_);
  std::vector<Fault> faults_ GUARDED_BY(mutex_);
  // The message of every link attempt, once links are refused.
  std::optional<std::string> linksRefused_ GUARDED_BY(mutex_);
};

}  // namespace tarnwick::testing
