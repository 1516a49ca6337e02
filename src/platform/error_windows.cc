#include <windows.h>

#include "platform/error.h"
#include "platform/utf16_windows.h"

namespace tarnwick::platform {

// The system's message for the code, in the user's language, without its line end; the bare number when
// the system has no message for it.
std::string systemMessage(int errorCode) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(errorCode), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "error " + std::to_string(static_cast<DWORD>(errorCode));
  std::wstring_view message(buffer, length);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  std::string text = utf8FromWide(message);
  LocalFree(buffer);
  return text;
}

}  // namespace tarnwick::platform
