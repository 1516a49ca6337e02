#pragma once
// Sleeping that another thread can cut short, as an interface so that code above the seam can be driven by
// fake time in tests.

#include <chrono>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace tarnwick::platform {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Returns once `duration` has passed (at once when it is not positive) or once wake() has been called,
  // whichever comes first.
  virtual void sleepFor(std::chrono::nanoseconds duration) = 0;
  // Ends the sleep in progress; when none is, the next sleep ends at once instead, so a wake that comes
  // just before a sleep is not lost. Wakes before one sleep count as one. Any thread may call it.
  virtual void wake() = 0;
};

// The machine's sleeper: waits on the monotonic clock, so that setting the wall clock neither stretches a
// sleep nor cuts it short, and uses no processor time until the sleep ends.
class SteadySleeper final : public Sleeper {
 public:
  void sleepFor(std::chrono::nanoseconds duration) override EXCLUDES(mutex_);
  void wake() override EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  CondVar wakeSignal_;
  bool woken_ GUARDED_BY(mutex_) = false;
};

}  // namespace tarnwick::platform
