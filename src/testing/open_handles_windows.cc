/*
 * Asks the system how many handles this process holds open now.
 */
#include <windows.h>

#include "testing/open_handles.h"

namespace tarnwick::testing {

std::size_t openHandleCount() {
  DWORD count = 0;
  GetProcessHandleCount(GetCurrentProcess(), &count);
  return count;
}

}  // namespace tarnwick::testing
