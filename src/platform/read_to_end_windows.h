#pragma once
// Reading a handle to its end: the one loop behind reading a whole file and collecting a command's output.

#include <windows.h>

#include <string>

namespace tarnwick::platform {

// Appends everything readable from `handle` straight into `bytes`: up to the end of a file, or of a pipe once
// every holder of its write end has closed it. Most commands write little, so reading starts small and the
// chunk grows while reads fill it. Gives ERROR_SUCCESS at the end, or the error that stopped the reading; the
// bytes read before it stay.
DWORD readToEnd(HANDLE handle, std::string& bytes);

}  // namespace tarnwick::platform
