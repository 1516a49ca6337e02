/*
 * Turns a command's output into UTF-8 by way of UTF-16, handing the bytes back unchanged when no
 * conversion is needed or the decoding fails.
 */
#include "platform/subprocess_output_windows.h"

#include <windows.h>

#include <climits>

#include "platform/utf16_windows.h"

namespace tarnwick::platform {

std::uint32_t outputCodePage() {
  const UINT console = GetConsoleOutputCP();
  return console != 0 ? console : GetOEMCP();
}

std::string outputAsUtf8(std::string bytes, std::uint32_t codePage) {
  if (bytes.empty() || bytes.size() > INT_MAX || codePage == 0 || codePage == CP_UTF8) return bytes;
  const int size = static_cast<int>(bytes.size());
  // Strict decoding serves as the test: it gives 0 on an invalid sequence, so ASCII and valid
  // UTF-8 return here.
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0) != 0) return bytes;
  // This call only measures; the second fills a buffer of that length.
  const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (length == 0) return bytes;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
  return utf8FromWide(wide);
}

}  // namespace tarnwick::platform
