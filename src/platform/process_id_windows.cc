#include <windows.h>

#include "platform/process_id.h"

namespace tarnwick::platform {

std::uint64_t currentProcessId() { return GetCurrentProcessId(); }

}  // namespace tarnwick::platform
