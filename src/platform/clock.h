#pragma once
// The wall clock as an interface, so that code above the seam can be driven by a fake one in tests.

#include <chrono>

namespace tarnwick::platform {

using WallTime = std::chrono::sys_time<std::chrono::nanoseconds>;

class Clock {
 public:
  virtual ~Clock() = default;
  // The current wall-clock instant (UTC based; read it in a zone for local fields).
  virtual WallTime now() const = 0;
};

// The machine's real clock. Lives for the whole process.
const Clock& systemClock();

}  // namespace tarnwick::platform
