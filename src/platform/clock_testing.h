#pragma once
// For tests: a wall clock that stands still until the test sets or advances it.

#include <chrono>
#include <mutex>

#include "platform/clock.h"

namespace tarnwick::platform::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(WallTime start) : now_(start) {}
  WallTime now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void set(WallTime time) {
    std::lock_guard lock(mutex_);
    now_ = time;
  }
  void advance(std::chrono::nanoseconds step) {
    std::lock_guard lock(mutex_);
    now_ += step;
  }

 private:
  mutable std::mutex mutex_;
  WallTime now_;
};

}  // namespace tarnwick::platform::testing
