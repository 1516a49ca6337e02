#pragma once
// A count of things under way, with signals raised when it falls to zero.

#include <cstddef>
#include <future>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace tarnwick::schedule {

class WaitableCount {
 public:
  void add(std::size_t count) EXCLUDES(mutex_);
  // One thing has finished. The signals are raised under the lock, so a waiter that sees zero may destroy
  // the owner of the count at once; holders of the count keep it alive by shared pointer.
  void remove() EXCLUDES(mutex_);
  // A signal raised once the count is zero: at once when it is zero now.
  std::shared_future<void> whenZero() EXCLUDES(mutex_);

 private:
  platform::Mutex mutex_;
  std::size_t count_ GUARDED_BY(mutex_) = 0;
  std::vector<std::promise<void>> waiters_ GUARDED_BY(mutex_);
};

}  // namespace tarnwick::schedule
