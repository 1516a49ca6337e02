#include "platform/event_log_windows.h"

#include <windows.h>

#include <algorithm>

#include "platform/utf16_windows.h"

namespace tarnwick::platform {
namespace {

// Where the Event Viewer looks for the file that holds a source's messages.
constexpr std::wstring_view kSourcesKey = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// The one message of event_log_messages.mc, compiled into tarnwick.exe: "%1", the event's own text.
constexpr DWORD kTextEventId = 1;

// The most a string of an event may hold; a longer text is cut there rather than lost.
constexpr std::size_t kMostEventCharacters = 31'839;

std::wstring sourceKey() { return std::wstring(kSourcesKey) + wideFromUtf8(kEventSource); }

class ApplicationEventLog final : public EventLog {
 public:
  std::expected<void, Error> registerSource(const std::string& messageFile) override {
    const std::wstring keyPath = sourceKey();
    const std::string shownKey = "HKLM\\" + utf8FromWide(keyPath);
    HKEY key = nullptr;
    LSTATUS result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return std::unexpected(systemError("RegCreateKeyEx", {shownKey}, result));
    const std::wstring file = wideFromUtf8(messageFile);
    result = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(file.c_str()),
                            static_cast<DWORD>((file.size() + 1) * sizeof(wchar_t)));
    if (result == ERROR_SUCCESS) {
      const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_INFORMATION_TYPE;
      result = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                              sizeof types);
    }
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return std::unexpected(systemError("RegSetValueEx", {shownKey}, result));
    return {};
  }

  std::expected<void, Error> removeSource() override {
    const std::wstring keyPath = sourceKey();
    const LSTATUS result = RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath.c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
      return std::unexpected(systemError("RegDeleteKey", {"HKLM\\" + utf8FromWide(keyPath)}, result));
    }
    return {};
  }

  void report(EventType type, std::string_view message) override {
    // Opened at the first event and kept until the process ends.
    static const HANDLE source = RegisterEventSourceW(nullptr, wideFromUtf8(kEventSource).c_str());
    if (source == nullptr) return;
    std::wstring text = wideFromUtf8(message);
    text.resize(std::min(text.size(), kMostEventCharacters));
    const wchar_t* strings[] = {text.c_str()};
    ReportEventW(source, type == EventType::kError ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE, 0,
                 kTextEventId, nullptr, 1, 0, strings, nullptr);
  }
};

}  // namespace

EventLog& applicationEventLog() {
  static EventLog* const eventLog = new ApplicationEventLog;
  return *eventLog;
}

}  // namespace tarnwick::platform
