/*
 * Wraps ReadFile as a ReadOperation and runs one loop over it until the end or an error. The
 * handle's type picks the rule for an empty read: a pipe is read on, anything else ends there.
 */
#include "platform/read_to_end_windows.h"

namespace tarnwick::platform {

DWORD readToEnd(HANDLE handle, std::string& bytes) {
  const ReadEnd end = GetFileType(handle) == FILE_TYPE_PIPE ? ReadEnd::kPipe : ReadEnd::kFile;
  const ReadOperation read = [handle](char* buffer, DWORD size, DWORD& count) {
    return ReadFile(handle, buffer, size, &count, nullptr) ? ERROR_SUCCESS : GetLastError();
  };
  return readToEnd(read, end, bytes);
}

DWORD readToEnd(const ReadOperation& read, ReadEnd end, std::string& bytes) {
  constexpr DWORD kLargestChunk = 64 * 1024;
  DWORD chunk = 4096;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + chunk);
    DWORD count = 0;
    const DWORD error = read(bytes.data() + used, chunk, count);
    // Cuts off the part of the chunk that was not filled; a failed read adds nothing, whatever
    // count holds.
    bytes.resize(used + (error == ERROR_SUCCESS ? count : 0));
    // A pipe whose write ends are all closed reports its end as broken.
    if (error == ERROR_BROKEN_PIPE) return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) return error;
    if (count == 0 && end == ReadEnd::kFile) return ERROR_SUCCESS;
    // Full reads double the chunk, from 4096 up to 65536 bytes.
    if (count == chunk && chunk < kLargestChunk) chunk *= 2;
  }
}

}  // namespace tarnwick::platform
