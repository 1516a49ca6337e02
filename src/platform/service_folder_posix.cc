#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/descriptor_posix.h"
#include "platform/service_folder.h"
#include "platform/write_access.h"

namespace tarnwick::platform {
namespace {

// A descriptor closed when its owner goes.
class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~OwnedDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : descriptor_(other.descriptor_) {
    other.descriptor_ = -1;
  }
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }

  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

std::string joined(const std::string& folder, std::string_view name) {
  return (folder.ends_with('/') ? folder : folder + "/") + std::string(name);
}

// What a file of another kind than a regular one is called in a refusal.
std::string_view kindName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

ConfigurationReadError refusedKind(const std::string& path, std::string_view kind) {
  return {Error{path + " is " + std::string(kind) +
                ": a service run by root reads its configuration only from a regular file (put the file "
                "itself in its place)"},
          true};
}

class PosixServiceFolder final : public ServiceFolder {
 public:
  PosixServiceFolder(std::string path, OwnedDescriptor folder, bool checked)
      : path_(std::move(path)), folder_(std::move(folder)), checked_(checked) {}

  const std::string& path() const override { return path_; }

  bool checksWhatItReads() const override { return checked_; }

  std::expected<FileStatus, Error> entryStatus(std::string_view name) override {
    const std::string entry(name);
    struct stat status {};
    if (::fstatat(folder_.get(), entry.c_str(), &status, checked_ ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
      return std::unexpected(systemError("stat", {joined(path_, name)}, errno));
    }
    return fileStatusOf(status);
  }

  std::expected<FileStatus, Error> folderStatus() override {
    struct stat status {};
    if (::fstat(folder_.get(), &status) != 0) return std::unexpected(systemError("stat", {path_}, errno));
    return fileStatusOf(status);
  }

  // Checked, the open neither follows a link (it fails with ELOOP) nor waits for a FIFO's writer, and takes
  // no terminal; a regular file ignores O_NONBLOCK, so the read is the ordinary one.
  std::expected<std::string, ConfigurationReadError> readConfiguration(std::string_view name) override {
    const std::string path = joined(path_, name);
    const std::string entry(name);
    const int flags =
        checked_ ? O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY : O_RDONLY | O_CLOEXEC;
    const OwnedDescriptor file(::openat(folder_.get(), entry.c_str(), flags));
    if (file.get() < 0) {
      if (checked_ && errno == ELOOP) return std::unexpected(refusedKind(path, kindName(S_IFLNK)));
      return std::unexpected(ConfigurationReadError{systemError("open", {path}, errno)});
    }
    if (checked_) {
      struct stat status {};
      if (::fstat(file.get(), &status) != 0) {
        return std::unexpected(ConfigurationReadError{systemError("stat", {path}, errno)});
      }
      if (!S_ISREG(status.st_mode)) return std::unexpected(refusedKind(path, kindName(status.st_mode)));
      if (auto owned = checkOwnedByRootAlone(path, ownershipOf(status)); !owned) {
        return std::unexpected(ConfigurationReadError{owned.error(), true});
      }
    }
    auto content = readToEnd(file.get(), path);
    if (!content) return std::unexpected(ConfigurationReadError{content.error()});
    return std::move(*content);
  }

  std::expected<void, Error> checkFolder() override {
    if (!checked_) return {};
    struct stat status {};
    if (::fstat(folder_.get(), &status) != 0) return std::unexpected(systemError("stat", {path_}, errno));
    return checkOwnedByRootAlone(path_, ownershipOf(status));
  }

 private:
  const std::string path_;
  const OwnedDescriptor folder_;
  const bool checked_;
};

// Opens each folder from the root down to `path` (which names no link: the system's own name of the working
// folder), one relative to the other, so that every status taken belongs to the folder the next one is
// opened in; the last one is the folder. A folder that a link has since taken the place of is not opened.
std::expected<OwnedDescriptor, Error> openChain(const std::string& path, std::vector<ChainFolder>& chain) {
  OwnedDescriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string reached = "/";
  std::size_t start = 1;
  while (true) {
    if (folder.get() < 0) return std::unexpected(systemError("open", {reached}, errno));
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0) return std::unexpected(systemError("stat", {reached}, errno));
    chain.push_back({reached, ownershipOf(status)});
    while (start < path.size() && path[start] == '/') ++start;
    if (start >= path.size()) return folder;
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string name = path.substr(start, end - start);
    reached = joined(reached, name);
    folder = OwnedDescriptor(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    start = end;
  }
}

}  // namespace

std::expected<std::unique_ptr<ServiceFolder>, Error> holdServiceFolder() {
  auto path = localFileSystem().currentDirectory();
  if (!path) return std::unexpected(path.error());
  const bool checked = geteuid() == 0;
  OwnedDescriptor folder;
  if (checked) {
    std::vector<ChainFolder> chain;
    auto opened = openChain(*path, chain);
    if (!opened) return std::unexpected(opened.error());
    if (auto safe = checkFolderChain(chain); !safe) return std::unexpected(safe.error());
    folder = std::move(*opened);
  } else {
    folder = OwnedDescriptor(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return std::unexpected(systemError("open", {*path}, errno));
  }
  // The folder checked is the folder the commands, the logs and every relative path start from.
  if (::fchdir(folder.get()) != 0) return std::unexpected(systemError("chdir", {*path}, errno));
  return std::make_unique<PosixServiceFolder>(std::move(*path), std::move(folder), checked);
}

}  // namespace tarnwick::platform
