#pragma once
// This process's id, as the system and its tools (ps, the Task Manager) show it.

#include <cstdint>

namespace tarnwick::platform {

std::uint64_t currentProcessId();

}  // namespace tarnwick::platform
