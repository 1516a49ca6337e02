/*
 * Sleeps on the steady clock until a deadline or a wake, which a mutex-guarded flag keeps for the
 * next sleep.
 */
#include "platform/sleeper.h"

namespace tarnwick::platform {

void SteadySleeper::sleepFor(std::chrono::nanoseconds duration) {
  const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + duration;
  MutexLock lock(mutex_);
  while (!woken_) {
    if (!wakeSignal_.waitUntil(mutex_, deadline)) break;
  }
  // Cleared under the lock, so one wake ends one sleep.
  woken_ = false;
}

void SteadySleeper::wake() {
  MutexLock lock(mutex_);
  woken_ = true;
  wakeSignal_.notifyOne();
}

}  // namespace tarnwick::platform
