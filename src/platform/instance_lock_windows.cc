#include <windows.h>

#include <cwctype>
#include <string>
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

// The file name of a process's program, lowered, without its folder; empty when the system does not say.
std::wstring programNameOf(HANDLE process) {
  wchar_t path[MAX_PATH * 4];
  DWORD length = sizeof path / sizeof path[0];
  if (!QueryFullProcessImageNameW(process, 0, path, &length)) return {};
  std::wstring name(path, length);
  name.erase(0, name.find_last_of(L"\\/") + 1);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
  return name;
}

std::wstring ownProgramName() {
  const OwnedHandle self(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId()));
  return self.get() != nullptr ? programNameOf(self.get()) : std::wstring();
}

// When the process began, UTC.
std::optional<WallTime> creationOf(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  // FILETIME counts 100 ns from 1601-01-01, 11644473600 s before the Unix epoch.
  const auto ticks = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  const std::chrono::nanoseconds sinceEpoch{(static_cast<std::int64_t>(ticks) - 116444736000000000LL) * 100};
  return WallTime{sinceEpoch};
}

// Whether the process the lock file names is the one that holds the lock. Another process may have been
// given the id of a holder that has ended, so it must run a program of this one's name and have begun by
// the start the holder wrote: a process given the id later began after that. A process that exists but
// may not be looked at (a service's, for a user) is taken for the holder.
bool holdsTheLock(std::uint64_t processId, std::optional<std::chrono::sys_seconds> started) {
  const OwnedHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(processId)));
  if (process.get() == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return false;  // it has ended
  const std::wstring program = programNameOf(process.get());
  if (!program.empty() && program != ownProgramName()) return false;
  const std::optional<WallTime> created = creationOf(process.get());
  return !created || !started || std::chrono::floor<std::chrono::seconds>(*created) <= *started;
}

}  // namespace

// The lock is the holder's handle, open for writing and shared only for reading. Any open that would tell
// whether such a handle exists (one that does not share writing) would, for as long as it is open, refuse
// a tarnwick that starts at that moment. So nothing is opened but what shares everything, and the process
// the file names is looked at instead.
std::expected<std::optional<HeldByAnother>, Error> instanceLockHolder(const std::string& path) {
  const std::wstring widePath = wideFromUtf8(path);
  if (GetFileAttributesW(widePath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return std::unexpected(systemError("open", {path}, static_cast<int>(error)));
  }
  std::string content;
  const HeldByAnother holder = lockHolderReadWith([&] { return content = contentStart(widePath); });
  if (!holder.processId || !holdsTheLock(*holder.processId, lockFileStart(content))) return std::nullopt;
  return holder;
}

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
