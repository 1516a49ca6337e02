#pragma once
// Keeps the status file up to date without costing anything at rest: a change is written at once when the
// last write is a second old or more, else a second after that write, together with every change made
// meanwhile; so the file is written at most once a second. While nothing changes, the writer's thread
// waits on a condition without a time limit: no timer, no wake-up.

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/mutex.h"
#include "platform/thread.h"
#include "platform/thread_annotations.h"

namespace tarnwick::status {

// The shortest time between two writes.
inline constexpr std::chrono::seconds kWriteSpacing{1};

// The time the writer spaces its writes by, as an interface so that tests can drive it with fake time.
struct Pacing {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::steady_clock::time_point)> sleepUntil;
};

// The machine's steady clock and sleep.
Pacing machinePacing();

class StatusWriter {
 public:
  // `write` writes the file from the state at the time it is called; it runs on the writer's thread only.
  explicit StatusWriter(std::function<void()> write, Pacing pacing = machinePacing());
  // Ends the thread, once a write under way or waited for has been made.
  ~StatusWriter();
  StatusWriter(const StatusWriter&) = delete;
  StatusWriter& operator=(const StatusWriter&) = delete;

  // Something the file shows has changed. Any thread; never waits for a write.
  void changed() EXCLUDES(lock_);

 private:
  void run() EXCLUDES(lock_);

  const std::function<void()> write_;
  const Pacing pacing_;
  platform::Mutex lock_;
  platform::CondVar signal_;
  bool pending_ GUARDED_BY(lock_) = false;
  bool stopping_ GUARDED_BY(lock_) = false;
  platform::JoinableThread thread_;  // last: started once everything it uses is there
};

// Replaces the file at `path` with `content` as one step for its readers, without forcing it to the disk: a
// file beside it (temporaryPathFor) is written and renamed over it. A failure removes that file again.
std::expected<void, platform::Error> replaceStatusFile(platform::FileSystem& fileSystem,
                                                       const std::string& path, std::string_view content);

}  // namespace tarnwick::status
