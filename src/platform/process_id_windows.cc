/*
 * Asks Windows for the process id and for the DNS host name, which is turned into UTF-8.
 */
#include <windows.h>

#include "platform/process_id.h"
#include "platform/utf16_windows.h"

namespace tarnwick::platform {

std::uint64_t currentProcessId() { return GetCurrentProcessId(); }

std::string hostName() {
  wchar_t name[256] = {};
  DWORD size = sizeof name / sizeof name[0];
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "";
  // On success size holds the length without the terminating null.
  return utf8FromWide(std::wstring_view(name, size));
}

}  // namespace tarnwick::platform
