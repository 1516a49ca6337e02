#include "platform/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/descriptor_posix.h"
#include "platform/file_system.h"

namespace tarnwick::platform {

namespace {

// open(2) without its variable arguments, so that it fits a table of calls.
int openSystemCall(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

}  // namespace

ReplacementSystemCalls replacementSystemCalls{openSystemCall, ::write, ::fsync, ::rename};

namespace {

// Writes all the bytes, continuing short writes.
std::expected<void, Error> writeAll(int descriptor, std::string_view bytes, const std::string& path,
                                    ssize_t (*writeCall)(int, const void*, size_t) = ::write) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = writeCall(descriptor, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(systemError("write", {path}, errno));
    }
    written += static_cast<std::size_t>(count);
  }
  return {};
}

// Forces what was written to a file, or the entries of a directory, to the disk.
std::expected<void, Error> sync(int descriptor, const std::string& path, int (*fsyncCall)(int) = ::fsync) {
  while (fsyncCall(descriptor) != 0) {
    if (errno != EINTR) return std::unexpected(systemError("fsync", {path}, errno));
  }
  return {};
}

// A descriptor that is not inherited by child processes; a file created has mode 0644.
std::expected<int, Error> openDescriptor(const std::string& path, int flags,
                                         int (*openCall)(const char*, int, mode_t) = openSystemCall) {
  for (;;) {
    const int descriptor = openCall(path.c_str(), flags | O_CLOEXEC, 0644);
    if (descriptor >= 0) return descriptor;
    if (errno != EINTR) return std::unexpected(systemError("open", {path}, errno));
  }
}

class PosixFile final : public File {
 public:
  PosixFile(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
  ~PosixFile() override { ::close(descriptor_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::expected<std::size_t, Error> write(std::string_view bytes) override {
    if (auto written = writeAll(descriptor_, bytes, path_); !written) return std::unexpected(written.error());
    return bytes.size();
  }

 private:
  int descriptor_;
  std::string path_;
};

std::expected<std::unique_ptr<File>, Error> openFile(const std::string& path, int flags) {
  auto descriptor = openDescriptor(path, flags);
  if (!descriptor) return std::unexpected(descriptor.error());
  return std::make_unique<PosixFile>(*descriptor, path);
}

FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymbolicLink;
  return FileKind::kOther;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The path without its last element, or "" when it has a single element (or is the root).
std::string parentOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // a trailing separator names the same directory
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos || slash == 0) return "";
  std::size_t parentEnd = slash;
  while (parentEnd > 1 && path[parentEnd - 1] == '/') --parentEnd;
  return path.substr(0, parentEnd);
}

// The directory that holds the entry `path` names.
std::string holderOf(const std::string& path) {
  const std::string parent = parentOf(path);
  if (!parent.empty()) return parent;
  return path.starts_with('/') ? "/" : ".";
}

// A rename is durable once the directory that holds the new name is on the disk.
std::expected<void, Error> syncDirectory(const std::string& directory, const ReplacementSystemCalls& calls) {
  auto descriptor = openDescriptor(directory, O_RDONLY | O_DIRECTORY, calls.open);
  if (!descriptor) return std::unexpected(descriptor.error());
  auto synced = sync(*descriptor, directory, calls.fsync);
  ::close(*descriptor);
  return synced;
}

class PosixFileSystem final : public FileSystem {
 public:
  std::expected<void, Error> createDirectories(const std::string& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) return {};
      return std::unexpected(systemError("mkdir", {path}, ENOTDIR));
    }
    if (const std::string parent = parentOf(path); !parent.empty()) {
      if (auto made = createDirectories(parent); !made) return made;
    }
    if (::mkdir(path.c_str(), 0755) != 0) {
      const int error = errno;
      if (isDirectory(path)) return {};  // made meanwhile by someone else, or "a/b/." after "a/b"
      return std::unexpected(systemError("mkdir", {path}, error));
    }
    return {};
  }

  std::expected<std::unique_ptr<File>, Error> openForAppend(const std::string& path) override {
    return openFile(path, O_WRONLY | O_CREAT | O_APPEND);
  }

  std::expected<std::unique_ptr<HeldFile>, Error> createExclusive(const std::string& path) override {
    return openFile(path, O_RDONLY | O_CREAT | O_EXCL);
  }

  // A file system without links (FAT, some network shares) answers EPERM or ENOTSUP.
  std::expected<void, LinkError> createSymbolicLink(const std::string& target,
                                                    const std::string& linkPath) override {
    if (::symlink(target.c_str(), linkPath.c_str()) != 0) {
      const int error = errno;
      return std::unexpected(LinkError{systemError("symlink", {target, linkPath}, error),
                                       error == EPERM || error == ENOTSUP || error == EOPNOTSUPP});
    }
    return {};
  }

  std::expected<void, Error> rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0)
      return std::unexpected(systemError("rename", {from, to}, errno));
    return {};
  }

  // The temporary file is synced before the rename, or a crash just after it could leave `path` empty: the
  // rename may reach the disk before the content does. Closing after the sync can report nothing new. It is
  // created exclusively and without following a link, so that nothing planted under its name is written
  // through; only a file this call created is removed again.
  std::expected<void, Error> replaceFile(const std::string& path, std::string_view content) override {
    const ReplacementSystemCalls& calls = replacementSystemCalls;
    const std::string temporary = temporaryPathFor(path);
    auto descriptor = openDescriptor(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, calls.open);
    if (!descriptor) return std::unexpected(descriptor.error());
    auto replaced = writeAll(*descriptor, content, temporary, calls.write);
    if (replaced) replaced = sync(*descriptor, temporary, calls.fsync);
    ::close(*descriptor);
    if (replaced && calls.rename(temporary.c_str(), path.c_str()) != 0) {
      replaced = std::unexpected(systemError("rename", {temporary, path}, errno));
    }
    if (!replaced) {
      ::unlink(temporary.c_str());
      return replaced;
    }
    return syncDirectory(holderOf(path), calls);
  }

  std::expected<std::vector<std::string>, Error> listDirectory(const std::string& path) override {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return std::unexpected(systemError("open", {path}, errno));
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
      errno = 0;
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0) return std::unexpected(systemError("readdir", {path}, error));
    return names;
  }

  std::expected<std::string, Error> currentDirectory() override {
    char* const directory = ::getcwd(nullptr, 0);  // sized by the system, whatever the path's length
    if (directory == nullptr) return std::unexpected(systemError("getcwd", {}, errno));
    std::string path(directory);
    std::free(directory);
    return path;
  }

  std::expected<std::string, Error> readFile(const std::string& path) override {
    const auto descriptor = openDescriptor(path, O_RDONLY);
    if (!descriptor) return std::unexpected(descriptor.error());
    auto content = readToEnd(*descriptor, path);
    ::close(*descriptor);
    return content;
  }

  std::expected<FileStatus, Error> status(const std::string& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(systemError("stat", {path}, errno));
    return fileStatusOf(info);
  }

  std::expected<FileStatus, Error> linkStatus(const std::string& path) override {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::unexpected(systemError("lstat", {path}, errno));
    return fileStatusOf(info);
  }

  std::expected<void, Error> remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return std::unexpected(systemError("remove", {path}, errno));
    return {};
  }
};

}  // namespace

FileStatus fileStatusOf(const struct stat& info) {
  const auto timeOf = [](const struct timespec& time) {
    return std::chrono::sys_time<std::chrono::nanoseconds>{std::chrono::seconds{time.tv_sec} +
                                                           std::chrono::nanoseconds{time.tv_nsec}};
  };
  return {kindOf(info.st_mode), timeOf(info.st_mtim), static_cast<std::uint64_t>(info.st_size),
          info.st_uid,          info.st_gid,          static_cast<std::uint32_t>(info.st_mode & 07777),
          timeOf(info.st_ctim)};
}

std::expected<std::string, Error> readToEnd(int descriptor, const std::string& path) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count == 0) return content;
    if (count > 0) {
      content.append(buffer, static_cast<std::size_t>(count));
    } else if (errno != EINTR) {
      return std::unexpected(systemError("read", {path}, errno));
    }
  }
}

FileSystem& localFileSystem() {
  static PosixFileSystem* const fileSystem =
      new PosixFileSystem();  // never destroyed: threads may outlive main
  return *fileSystem;
}

std::expected<void, Error> changeCurrentDirectory(const std::string& path) {
  if (chdir(path.c_str()) != 0) return std::unexpected(systemError("chdir", {path}, errno));
  return {};
}

}  // namespace tarnwick::platform
