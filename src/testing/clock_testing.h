#pragma once
// For tests: a wall clock that stands still until the test sets or advances it.

#include <chrono>

#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace tarnwick::testing {

class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(platform::WallTime start) : now_(start) {}
  platform::WallTime now() const override EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return now_;
  }
  void set(platform::WallTime time) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    now_ = time;
  }
  void advance(std::chrono::nanoseconds step) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    now_ += step;
  }

 private:
  mutable platform::Mutex mutex_;
  platform::WallTime now_ GUARDED_BY(mutex_);
};

}  // namespace tarnwick::testing
