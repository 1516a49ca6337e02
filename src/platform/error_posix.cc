/*
 * Turns an error number into text with the GNU form of strerror_r, whose returned pointer may
 * bypass the buffer.
 */
#include <cstring>

#include "platform/error.h"

namespace tarnwick::platform {

std::string systemMessage(int errorCode) {
  char buffer[256];
  return strerror_r(errorCode, buffer, sizeof buffer);
}

}  // namespace tarnwick::platform
