#include <windows.h>

#include <string_view>

#include "platform/utf16_windows.h"
#include "testing/this_program.h"

namespace tarnwick::testing {

std::string thisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) return platform::utf8FromWide(std::wstring_view(path.data(), length));
    path.resize(path.size() * 2);
  }
}

}  // namespace tarnwick::testing
