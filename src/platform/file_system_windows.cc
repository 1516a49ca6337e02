#include <windows.h>

#include <climits>

#include "platform/file_system.h"
#include "platform/owned_handle_windows.h"
#include "platform/read_to_end_windows.h"
#include "platform/utf16_windows.h"

namespace tarnwick::platform {
namespace {

Error lastError(std::string_view operation, std::initializer_list<std::string_view> paths) {
  return systemError(operation, paths, static_cast<int>(GetLastError()));
}

// Writes all the bytes, in pieces that a DWORD can count.
std::expected<void, Error> writeAll(HANDLE handle, std::string_view bytes, const std::string& path) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    DWORD count = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 30));
    if (!WriteFile(handle, bytes.data() + written, chunk, &count, nullptr)) {
      return std::unexpected(lastError("write", {path}));
    }
    written += count;
  }
  return {};
}

class WindowsFile final : public File {
 public:
  WindowsFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~WindowsFile() override { CloseHandle(handle_); }
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  std::expected<std::size_t, Error> write(std::string_view bytes) override {
    if (auto written = writeAll(handle_, bytes, path_); !written) return std::unexpected(written.error());
    return bytes.size();
  }

 private:
  HANDLE handle_;
  std::string path_;
};

// Other programs may read the log while it is written, and the removal of old files must not be held up by
// a reader, so every handle shares reading, writing and deletion. No handle is inherited by children.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::expected<std::unique_ptr<File>, Error> openFile(const std::string& path, DWORD access,
                                                     DWORD disposition) {
  const HANDLE handle = CreateFileW(wideFromUtf8(path).c_str(), access, kShareAll, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(lastError("open", {path}));
  return std::make_unique<WindowsFile>(handle, path);
}

// FILETIME counts 100 ns from 1601; the program's clock counts from 1970.
std::chrono::sys_time<std::chrono::nanoseconds> timeOf(const FILETIME& time) {
  constexpr std::int64_t kIntervalsFrom1601To1970 = 116'444'736'000'000'000;
  const std::int64_t intervals =
      (static_cast<std::int64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) - kIntervalsFrom1601To1970;
  return std::chrono::sys_time<std::chrono::nanoseconds>{std::chrono::nanoseconds{intervals * 100}};
}

std::uint64_t sizeOf(DWORD high, DWORD low) { return static_cast<std::uint64_t>(high) << 32 | low; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The path without its last element, or "" when it has a single element (or is a root such as "C:\").
std::string parentOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && isSeparator(path[end - 1])) --end;
  std::size_t separator = end;
  while (separator > 0 && !isSeparator(path[separator - 1])) --separator;
  if (separator <= 1) return "";
  std::string parent = path.substr(0, separator - 1);
  if (parent.size() == 2 && parent[1] == ':') return "";  // the drive's root exists
  return parent;
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesW(wideFromUtf8(path).c_str()); }

class WindowsFileSystem final : public FileSystem {
 public:
  std::expected<void, Error> createDirectories(const std::string& path) override {
    const DWORD attributes = attributesOf(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
      return std::unexpected(Error{"mkdir " + path + ": Not a directory"});
    }
    if (const std::string parent = parentOf(path); !parent.empty()) {
      if (auto made = createDirectories(parent); !made) return made;
    }
    if (!CreateDirectoryW(wideFromUtf8(path).c_str(), nullptr)) {
      const Error error = lastError("mkdir", {path});
      const DWORD now = attributesOf(path);
      if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {};  // made meanwhile
      return std::unexpected(error);
    }
    return {};
  }

  std::expected<std::unique_ptr<File>, Error> openForAppend(const std::string& path) override {
    return openFile(path, FILE_APPEND_DATA, OPEN_ALWAYS);
  }

  std::expected<std::unique_ptr<HeldFile>, Error> createExclusive(const std::string& path) override {
    return openFile(path, GENERIC_READ, CREATE_NEW);
  }

  // Unprivileged creation (developer mode) is asked for first; a system that does not know the flag
  // refuses it as a bad parameter, and is asked again without it.
  std::expected<void, LinkError> createSymbolicLink(const std::string& target,
                                                    const std::string& linkPath) override {
    const std::wstring link = wideFromUtf8(linkPath);
    std::wstring wideTarget = wideFromUtf8(target);
    for (wchar_t& c : wideTarget) {
      if (c == L'/') c = L'\\';
    }
    bool made =
        CreateSymbolicLinkW(link.c_str(), wideTarget.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    if (!made && GetLastError() == ERROR_INVALID_PARAMETER) {
      made = CreateSymbolicLinkW(link.c_str(), wideTarget.c_str(), 0);
    }
    if (made) {
      // Some systems (Wine among them) report a link as made and make none: only a link that is there counts.
      const DWORD attributes = GetFileAttributesW(link.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return {};
      return std::unexpected(
          LinkError{systemError("symlink", {target, linkPath}, static_cast<int>(ERROR_NOT_SUPPORTED)), true});
    }
    // Without the right to make links (a normal user outside developer mode), or on a file system without
    // them, no link will ever be made.
    const DWORD error = GetLastError();
    const bool refused =
        error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
    return std::unexpected(
        LinkError{systemError("symlink", {target, linkPath}, static_cast<int>(error)), refused});
  }

  std::expected<void, Error> rename(const std::string& from, const std::string& to) override {
    if (!MoveFileExW(wideFromUtf8(from).c_str(), wideFromUtf8(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return std::unexpected(lastError("rename", {from, to}));
    }
    return {};
  }

  // The temporary file is flushed before the move, or a crash just after it could leave `path` empty; the
  // move itself returns only once it is on the disk.
  std::expected<void, Error> replaceFile(const std::string& path, std::string_view content) override {
    const std::string temporary = temporaryPathFor(path);
    const std::wstring wideTemporary = wideFromUtf8(temporary);
    // Created only where no entry is, and a reparse point (a link) under its name is not followed, so that
    // nothing planted there is written through; only a file this call created is deleted again.
    OwnedHandle file(CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == nullptr) return std::unexpected(lastError("open", {temporary}));
    auto replaced = writeAll(file.get(), content, temporary);
    if (replaced && !FlushFileBuffers(file.get()))
      replaced = std::unexpected(lastError("fsync", {temporary}));
    file.reset();
    if (replaced && !MoveFileExW(wideTemporary.c_str(), wideFromUtf8(path).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      replaced = std::unexpected(lastError("rename", {temporary, path}));
    }
    if (!replaced) DeleteFileW(wideTemporary.c_str());
    return replaced;
  }

  std::expected<std::vector<std::string>, Error> listDirectory(const std::string& path) override {
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(wideFromUtf8(path + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return std::unexpected(lastError("open", {path}));
    std::vector<std::string> names;
    do {
      const std::wstring_view name = entry.cFileName;
      if (name != L"." && name != L"..") names.push_back(utf8FromWide(name));
    } while (FindNextFileW(search, &entry));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES)
      return std::unexpected(systemError("readdir", {path}, static_cast<int>(error)));
    return names;
  }

  std::expected<std::string, Error> currentDirectory() override {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring directory(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetCurrentDirectoryW(size, directory.data());
    if (length == 0 || length >= size) return std::unexpected(lastError("getcwd", {}));
    directory.resize(length);
    return utf8FromWide(directory);
  }

  // A directory opens (with backup semantics) and then fails to read, as on POSIX systems.
  std::expected<std::string, Error> readFile(const std::string& path) override {
    const HANDLE handle = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(lastError("open", {path}));
    std::string content;
    const DWORD error = readToEnd(handle, content);
    CloseHandle(handle);
    if (error != ERROR_SUCCESS) return std::unexpected(systemError("read", {path}, static_cast<int>(error)));
    return content;
  }

  // Following links: the handle opened on the path is the one of the final target.
  std::expected<FileStatus, Error> status(const std::string& path) override {
    const HANDLE handle = CreateFileW(wideFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(lastError("stat", {path}));
    BY_HANDLE_FILE_INFORMATION information{};
    const BOOL known = GetFileInformationByHandle(handle, &information);
    const Error error = known ? Error{} : lastError("stat", {path});
    CloseHandle(handle);
    if (!known) return std::unexpected(error);
    const bool directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return FileStatus{directory ? FileKind::kDirectory : FileKind::kRegular,
                      timeOf(information.ftLastWriteTime),
                      sizeOf(information.nFileSizeHigh, information.nFileSizeLow)};
  }

  // Not following links: the attributes and times of the entry itself.
  std::expected<FileStatus, Error> linkStatus(const std::string& path) override {
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(wideFromUtf8(path).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return std::unexpected(lastError("lstat", {path}));
    FindClose(search);
    FileKind kind = FileKind::kRegular;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
      kind = FileKind::kSymbolicLink;
    } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      kind = FileKind::kDirectory;
    }
    return FileStatus{kind, timeOf(entry.ftLastWriteTime), sizeOf(entry.nFileSizeHigh, entry.nFileSizeLow)};
  }

  std::expected<void, Error> remove(const std::string& path) override {
    if (!DeleteFileW(wideFromUtf8(path).c_str())) return std::unexpected(lastError("remove", {path}));
    return {};
  }
};

}  // namespace

FileSystem& localFileSystem() {
  static WindowsFileSystem* const fileSystem =
      new WindowsFileSystem();  // never destroyed: threads may outlive main
  return *fileSystem;
}

std::expected<void, Error> changeCurrentDirectory(const std::string& path) {
  if (!SetCurrentDirectoryW(wideFromUtf8(path).c_str())) {
    return std::unexpected(systemError("chdir", {path}, static_cast<int>(GetLastError())));
  }
  return {};
}

}  // namespace tarnwick::platform
