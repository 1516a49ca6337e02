#pragma once
// This process's id, as the system and its tools (ps, the Task Manager) show it, and the machine it runs on.

#include <cstdint>
#include <string>

namespace tarnwick::platform {

std::uint64_t currentProcessId();

// The machine's name as the network knows it ("" when the system does not say), in UTF-8.
std::string hostName();

}  // namespace tarnwick::platform
