#pragma once
// Sleeping that another thread can cut short, as an interface so that code above the seam can be driven by
// fake time in tests.

#include <chrono>
#include <condition_variable>
#include <mutex>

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
  void sleepFor(std::chrono::nanoseconds duration) override;
  void wake() override;

 private:
  std::mutex mutex_;
  std::condition_variable wakeSignal_;
  bool woken_ = false;
};

}  // namespace tarnwick::platform
