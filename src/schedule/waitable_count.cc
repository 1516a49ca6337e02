/*
 * Guards a count and a list of promises with one lock; the removal that reaches zero fulfils the
 * promises left by earlier callers.
 */
#include "schedule/waitable_count.h"

namespace tarnwick::schedule {

void WaitableCount::add(std::size_t count) {
  platform::MutexLock lock(mutex_);
  count_ += count;
}

void WaitableCount::remove() {
  platform::MutexLock lock(mutex_);
  if (--count_ != 0) return;
  for (std::promise<void>& waiter : waiters_) waiter.set_value();
  // A promise can be fulfilled once, so the next round must start with an empty list.
  waiters_.clear();
}

std::shared_future<void> WaitableCount::whenZero() {
  platform::MutexLock lock(mutex_);
  std::promise<void> promise;
  std::shared_future<void> signal = promise.get_future().share();
  if (count_ == 0) {
    promise.set_value();
  } else {
    waiters_.push_back(std::move(promise));
  }
  return signal;
}

}  // namespace tarnwick::schedule
