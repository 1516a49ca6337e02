#pragma once
// Starting threads that nobody joins, with a stack of a chosen size.

#include <cstddef>
#include <expected>
#include <functional>

#include "platform/error.h"

namespace tarnwick::platform {

// Starts `body` on a new detached thread whose stack holds `stackBytes` (raised to the system's minimum
// when smaller). A thread that needs little stack should ask for little: the system keeps the stacks of
// ended threads for reuse only up to a total size, and a thread start that finds none to reuse has to map
// a fresh one, which serialises with every other thread start and end of the process.
std::expected<void, Error> startDetachedThread(std::function<void()> body, std::size_t stackBytes);

}  // namespace tarnwick::platform
