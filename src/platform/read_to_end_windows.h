#pragma once
// Reading a handle to its end: the one loop behind reading a whole file and collecting a command's output.

#include <windows.h>

#include <functional>
#include <string>

namespace tarnwick::platform {

// Appends everything readable from `handle` straight into `bytes`: up to the end of a file, or of a pipe once
// every holder of its write end has closed it. Most commands write little, so reading starts small and the
// chunk grows while reads fill it. Gives ERROR_SUCCESS at the end, or the error that stopped the reading; the
// bytes read before it stay.
DWORD readToEnd(HANDLE handle, std::string& bytes);

// What tells the end of the reading. A file ends where a read gives no bytes; a pipe gives no bytes also
// when its writer wrote none, and ends only when every holder of its write end has closed it.
enum class ReadEnd { kFile, kPipe };

// One synchronous read into `buffer` of at most `size` bytes: sets `count` to the bytes read and gives
// ERROR_SUCCESS, or gives the system's error code.
using ReadOperation = std::function<DWORD(char* buffer, DWORD size, DWORD& count)>;

// The loop of readToEnd over any read operation, so that replies the system rarely gives can be fed to it.
DWORD readToEnd(const ReadOperation& read, ReadEnd end, std::string& bytes);

}  // namespace tarnwick::platform
