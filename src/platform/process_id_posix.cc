#include <unistd.h>

#include "platform/process_id.h"

namespace tarnwick::platform {

std::uint64_t currentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace tarnwick::platform
