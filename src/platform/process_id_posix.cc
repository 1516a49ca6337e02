/*
 * Asks getpid and gethostname; the zeroed buffer's last byte is never offered, so the name stays
 * terminated.
 */
#include <unistd.h>

#include "platform/process_id.h"

namespace tarnwick::platform {

std::uint64_t currentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace tarnwick::platform
