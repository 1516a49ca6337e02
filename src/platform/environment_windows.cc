/*
 * Reads a variable as UTF-16 and converts it to UTF-8, enlarging the buffer until the value fits.
 */
#include <windows.h>

#include "platform/environment.h"
#include "platform/utf16_windows.h"

namespace tarnwick::platform {

std::optional<std::string> environmentVariable(std::string_view name) {
  const std::wstring wideName = wideFromUtf8(name);
  std::wstring value(64, L'\0');
  for (;;) {
    // An empty value also gives length 0, so an old ERROR_ENVVAR_NOT_FOUND must be cleared first,
    // or the variable could pass for one not set.
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return utf8FromWide(value);
    }
    // The loop asks again, since the value may have grown in between.
    value.resize(length);  // the size needed, with the terminating zero
  }
}

}  // namespace tarnwick::platform
