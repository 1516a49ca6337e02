#include <windows.h>

#include <utility>

#include "platform/instance_lock.h"
#include "platform/owned_handle_windows.h"
#include "platform/utf16_windows.h"

namespace tarnwick::platform {
namespace {

// The handle is not inheritable, so no child holds the file open, and the system closes it as the process
// ends.
class WindowsInstanceLock final : public InstanceLock {
 public:
  explicit WindowsInstanceLock(OwnedHandle file) : file_(std::move(file)) {}

 private:
  const OwnedHandle file_;
};

// The holder's first line is far shorter than this. The holder writes, so this open has to share writing.
std::string contentStart(const std::wstring& path) {
  const OwnedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr));
  char buffer[64];
  DWORD count = 0;
  if (file.get() == nullptr || !ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) return {};
  return std::string(buffer, count);
}

}  // namespace

std::expected<std::unique_ptr<InstanceLock>, std::variant<HeldByAnother, Error>> lockInstanceFile(
    const std::string& path) {
  using Refusal = std::variant<HeldByAnother, Error>;
  const std::wstring widePath = wideFromUtf8(path);
  // Opened for writing and shared only for reading: a second open for writing fails with a sharing violation
  // for as long as this handle lives, while others may still read which process holds it. The open alone
  // takes the lock, so emptying the file as it opens touches only a file no one else holds. A reparse point
  // (a link) is not followed.
  OwnedHandle file(CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.get() == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      return std::unexpected(Refusal(lockHolderReadWith([&widePath] { return contentStart(widePath); })));
    }
    return std::unexpected(Refusal(systemError("open", {path}, static_cast<int>(error))));
  }
  const std::string content = lockFileContent(GetCurrentProcessId(), systemClock().now());
  DWORD written = 0;
  if (!WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr)) {
    return std::unexpected(Refusal(systemError("write", {path}, static_cast<int>(GetLastError()))));
  }
  if (written != content.size())
    return std::unexpected(Refusal(Error{"write " + path + ": written in part"}));
  return std::make_unique<WindowsInstanceLock>(std::move(file));
}

}  // namespace tarnwick::platform
