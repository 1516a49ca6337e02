#pragma once
// Starting threads. Every thread of the program starts here, named for the list of running threads that a
// fatal stop prints (at most 15 bytes of the name are kept).

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/error.h"

namespace tarnwick::platform {

// Starts `body` on a new detached thread whose stack holds `stackBytes` (raised to the system's minimum
// when smaller). A thread that needs little stack should ask for little: the system keeps the stacks of
// ended threads for reuse only up to a total size, and a thread start that finds none to reuse has to map
// a fresh one, which serialises with every other thread start and end of the process.
// Error: the system call that failed and its message, e.g. "pthread_create: ...".
std::expected<void, Error> startDetachedThread(std::string_view name, std::function<void()> body,
                                               std::size_t stackBytes);

// A thread that its starter waits for, with the system's default stack. join() waits for the body to
// end; a thread still held when the object goes, or when another is moved into it, is waited for then.
class JoinableThread {
 public:
  JoinableThread() = default;  // holds no thread

  // Waits for the thread to end and lets it go; does nothing when no thread is held.
  void join() { native_.reset(); }

 private:
  struct Native;
  // Letting a thread go waits for it first: each platform says how.
  struct JoinOnRelease {
    void operator()(Native* native) const;
  };
  explicit JoinableThread(Native* native) : native_(native) {}
  friend std::expected<JoinableThread, Error> startJoinableThread(std::string_view name,
                                                                  std::function<void()> body);

  std::unique_ptr<Native, JoinOnRelease> native_;
};

// Starts `body` on a new thread to be joined. The error's text is the system's message alone (e.g.
// "Resource temporarily unavailable").
std::expected<JoinableThread, Error> startJoinableThread(std::string_view name, std::function<void()> body);

}  // namespace tarnwick::platform
