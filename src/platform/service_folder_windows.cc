#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/access_list_windows.h"
#include "platform/owned_handle_windows.h"
#include "platform/read_to_end_windows.h"
#include "platform/service_folder.h"
#include "platform/utf16_windows.h"
#include "platform/write_access_windows.h"

namespace tarnwick::platform {
namespace {

Error lastError(std::string_view operation, std::initializer_list<std::string_view> paths) {
  return systemError(operation, paths, static_cast<int>(GetLastError()));
}

// As the configuration's path is written on every platform.
std::string joined(const std::string& folder, std::string_view name) {
  return (folder.ends_with('/') || folder.ends_with('\\') ? folder : folder + "/") + std::string(name);
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The folders above `folder`, from the drive's (or the share's) root down.
std::vector<std::string> foldersAbove(const std::string& folder) {
  const std::filesystem::path path(std::u8string(folder.begin(), folder.end()));
  std::vector<std::string> above;
  std::filesystem::path reached = path.root_path();
  for (const std::filesystem::path& element : path.relative_path()) {
    if (element.empty()) continue;
    above.push_back(utf8Of(reached));
    reached /= element;
  }
  return above;
}

// Opened to read its owner and access list, and its attributes; `flags` adds to backup semantics, which a
// folder needs. Others may go on reading, writing and removing it unless `sharing` says less.
OwnedHandle openToCheck(const std::string& path, DWORD access, DWORD flags,
                        DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) {
  return OwnedHandle(CreateFileW(wideFromUtf8(path).c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES,
                                 sharing, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags,
                                 nullptr));
}

ConfigurationReadError refusedKind(const std::string& path, std::string_view kind) {
  return {Error{path + " is " + std::string(kind) +
                ": a service reads its configuration only from a regular file (put the file itself in its "
                "place)"},
          true};
}

class WindowsServiceFolder final : public ServiceFolder {
 public:
  WindowsServiceFolder(std::string path, OwnedHandle folder, std::vector<std::string> trusted)
      : path_(std::move(path)), folder_(std::move(folder)), trusted_(std::move(trusted)) {}

  const std::string& path() const override { return path_; }

  bool checksWhatItReads() const override { return true; }

  std::expected<FileStatus, Error> entryStatus(std::string_view name) override {
    return localFileSystem().linkStatus(joined(path_, name));
  }

  // The file is opened as itself, a link or any other reparse point included, and checked on that handle.
  std::expected<std::string, ConfigurationReadError> readConfiguration(std::string_view name) override {
    const std::string path = joined(path_, name);
    const OwnedHandle file = openToCheck(path, GENERIC_READ, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file.get() == nullptr) return std::unexpected(ConfigurationReadError{lastError("open", {path})});
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information)) {
      return std::unexpected(ConfigurationReadError{lastError("stat", {path})});
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return std::unexpected(refusedKind(path, "a link"));
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::unexpected(refusedKind(path, "a folder"));
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return std::unexpected(refusedKind(path, "a device"));
    const auto security = securityOf(file.get(), path);
    if (!security) return std::unexpected(ConfigurationReadError{security.error()});
    if (auto checked = checkChangeableByAdministratorsAlone(path, *security, trusted_); !checked) {
      return std::unexpected(ConfigurationReadError{checked.error(), true});
    }
    std::string content;
    if (const DWORD error = readToEnd(file.get(), content); error != ERROR_SUCCESS) {
      return std::unexpected(ConfigurationReadError{systemError("read", {path}, static_cast<int>(error))});
    }
    return content;
  }

  std::expected<void, Error> checkFolder() override {
    const auto security = securityOf(folder_.get(), path_);
    if (!security) return std::unexpected(security.error());
    return checkChangeableByAdministratorsAlone(path_, *security, trusted_);
  }

 private:
  const std::string path_;
  const OwnedHandle folder_;
  const std::vector<std::string> trusted_;
};

}  // namespace

// The folder is held without sharing its deletion, so that nobody renames or removes it while the service
// runs; each folder above it is checked for who may rename or remove what is in it.
std::expected<std::unique_ptr<ServiceFolder>, Error> holdServiceFolder() {
  auto path = localFileSystem().currentDirectory();
  if (!path) return std::unexpected(path.error());
  auto trusted = trustedOwnAccounts();
  if (!trusted) return std::unexpected(trusted.error());
  OwnedHandle folder = openToCheck(*path, 0, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (folder.get() == nullptr) return std::unexpected(lastError("open", {*path}));
  for (const std::string& above : foldersAbove(*path)) {
    const OwnedHandle parent = openToCheck(above, 0, 0);
    if (parent.get() == nullptr) return std::unexpected(lastError("open", {above}));
    const auto security = securityOf(parent.get(), above);
    if (!security) return std::unexpected(security.error());
    if (auto checked = checkFolderAboveChangeableByAdministratorsAlone(above, *security, *trusted);
        !checked) {
      return std::unexpected(checked.error());
    }
  }
  auto held =
      std::make_unique<WindowsServiceFolder>(std::move(*path), std::move(folder), std::move(*trusted));
  if (auto checked = held->checkFolder(); !checked) return std::unexpected(checked.error());
  return held;
}

}  // namespace tarnwick::platform
