#pragma once
// For tests: a wall clock that stands still until the test sets or advances it.

#include <chrono>

#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace tarnwick::platform::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(WallTime start) : now_(start) {}
  WallTime now() const override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return now_;
  }
  void set(WallTime time) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    now_ = time;
  }
  void advance(std::chrono::nanoseconds step) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    now_ += step;
  }

 private:
  mutable Mutex mutex_;
  WallTime now_ GUARDED_BY(mutex_);
};

}  // namespace tarnwick::platform::testing
