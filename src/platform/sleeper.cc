#include "platform/sleeper.h"

namespace tarnwick::platform {

void SteadySleeper::sleepFor(std::chrono::nanoseconds duration) {
  std::unique_lock lock(mutex_);
  // libstdc++ turns a steady-clock wait into a CLOCK_MONOTONIC futex wait with an absolute deadline.
  wakeSignal_.wait_for(lock, duration, [this] { return woken_; });
  woken_ = false;
}

void SteadySleeper::wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  wakeSignal_.notify_one();
}

}  // namespace tarnwick::platform
