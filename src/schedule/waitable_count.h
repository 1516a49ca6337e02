#pragma once
// A count of things under way, with signals raised when it falls to zero.

#include <cstddef>
#include <future>
#include <mutex>
#include <vector>

namespace tarnwick::schedule {

class WaitableCount {
 public:
  void add(std::size_t count);
  // One thing has finished. The signals are raised under the lock, so a waiter that sees zero may destroy
  // the owner of the count at once; holders of the count keep it alive by shared pointer.
  void remove();
  // A signal raised once the count is zero: at once when it is zero now.
  std::shared_future<void> whenZero();

 private:
  std::mutex mutex_;
  std::size_t count_ = 0;
  std::vector<std::promise<void>> waiters_;
};

}  // namespace tarnwick::schedule
