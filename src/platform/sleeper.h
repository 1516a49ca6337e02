#pragma once
// Sleeping until an instant of the wall clock, cut short by another thread when it must be, as an interface
// so that code above the seam can be driven by fake time in tests.

#include <expected>
#include <memory>

#include "platform/clock.h"
#include "platform/error.h"

namespace tarnwick::platform {

// Why a sleep ended.
enum class WakeReason {
  kDeadline,  // the wall clock reached the deadline
  kWoken,     // wake() was called
  kClockSet,  // the wall clock was set, and the deadline may now lie elsewhere
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Returns once the machine's wall clock reaches `deadline` (at once when it already has), once wake() has
  // been called, or once the wall clock has been set, whichever comes first. The deadline is an instant,
  // not a span: time that passes while the machine is suspended counts towards it, and setting the clock
  // moves it with the clock.
  virtual WakeReason sleepUntil(WallTime deadline) = 0;
  // Ends the sleep in progress; when none is, the next sleep ends at once instead, so a wake that comes
  // just before a sleep is not lost. Wakes before one sleep count as one. Any thread may call it.
  virtual void wake() = 0;
};

// The machine's sleeper on its wall clock; it uses no processor time until the sleep ends. Fails only when
// the system has no timer or event left to give.
std::expected<std::unique_ptr<Sleeper>, Error> wallClockSleeper();

}  // namespace tarnwick::platform
