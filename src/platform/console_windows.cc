#include <windows.h>

#include <algorithm>

#include "platform/console.h"
#include "platform/utf16_windows.h"

namespace tarnwick::platform {
namespace {

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

void writeBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

// On a console the text goes in as Unicode characters, so that it reads right under any code page;
// redirected, the UTF-8 bytes are written as they are.
void writeTo(DWORD standardHandle, std::string_view text) {
  const HANDLE handle = GetStdHandle(standardHandle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  if (isConsole(handle)) {
    const std::wstring wide = wideFromUtf8(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
      if (!WriteConsoleW(handle, rest.data(), chunk, &written, nullptr) || written == 0) return;
      rest.remove_prefix(written);
    }
    return;
  }
  writeBytes(handle, text);
}

}  // namespace

void writeStandardOutput(std::string_view text) { writeTo(STD_OUTPUT_HANDLE, text); }

// Only a console answers: a file or a pipe has no screen buffer.
std::optional<std::size_t> standardOutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen)) return std::nullopt;
  const int columns = screen.srWindow.Right - screen.srWindow.Left + 1;
  return columns > 0 ? std::optional<std::size_t>(static_cast<std::size_t>(columns)) : std::nullopt;
}

void writeStandardError(std::string_view text) { writeTo(STD_ERROR_HANDLE, text); }

void writeChildOutput(std::string_view bytes) {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) writeBytes(handle, bytes);
}

void waitForInputLine() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
  if (isConsole(input)) {
    // The console hands over a line when Enter is pressed; Ctrl+Z at its start means the input ended.
    wchar_t buffer[256];
    for (;;) {
      DWORD count = 0;
      if (!ReadConsoleW(input, buffer, 256, &count, nullptr) || count == 0) return;
      for (DWORD i = 0; i < count; ++i) {
        if (buffer[i] == L'\n' || buffer[i] == L'\r' || buffer[i] == L'\x1A') return;
      }
    }
  }
  char buffer[512];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(input, buffer, sizeof buffer, &count, nullptr) || count == 0) return;
    for (DWORD i = 0; i < count; ++i) {
      if (buffer[i] == '\n') return;
    }
  }
}

}  // namespace tarnwick::platform
