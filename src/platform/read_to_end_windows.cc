#include "platform/read_to_end_windows.h"

namespace tarnwick::platform {

DWORD readToEnd(HANDLE handle, std::string& bytes) {
  constexpr DWORD kLargestChunk = 64 * 1024;
  DWORD chunk = 4096;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + chunk);
    DWORD count = 0;
    const BOOL read = ReadFile(handle, bytes.data() + used, chunk, &count, nullptr);
    const DWORD error = read ? ERROR_SUCCESS : GetLastError();
    bytes.resize(used + (read ? count : 0));
    // A pipe whose write ends are all closed reports its end as broken.
    if (error == ERROR_BROKEN_PIPE) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS || count == 0) return error;
    if (count == chunk && chunk < kLargestChunk) chunk *= 2;
  }
}

}  // namespace tarnwick::platform
