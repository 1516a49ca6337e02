#pragma once
// A mutex, its scoped lock and a condition variable that Clang's thread-safety analysis can follow, so that
// a member declared GUARDED_BY a mutex is checked at every use. They cost what the standard ones cost: each
// is the standard type with annotations, and a wait hands the standard mutex itself to the standard
// condition variable.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

namespace tarnwick::platform {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds `mutex` for its own lifetime.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// Waits are called with the mutex held; the mutex is given up while waiting and held again on return.
// Waits may end without a notification, so callers wait in a loop over their condition, written out in the
// function that holds the lock (where the analysis sees it held, which it would not inside a lambda).
class CondVar {
 public:
  void wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    signal_.wait(lock);
    lock.release();  // still held, by the caller
  }

  // Gives false once `deadline` has passed. The deadline is on the monotonic clock, so setting the wall
  // clock neither stretches the wait nor cuts it short.
  bool waitUntil(Mutex& mutex, std::chrono::steady_clock::time_point deadline) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    const std::cv_status status = signal_.wait_until(lock, deadline);
    lock.release();  // still held, by the caller
    return status == std::cv_status::no_timeout;
  }

  void notifyOne() { signal_.notify_one(); }
  void notifyAll() { signal_.notify_all(); }

 private:
  std::condition_variable signal_;
};

}  // namespace tarnwick::platform
