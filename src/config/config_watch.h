#pragma once
// Watching the configuration file while the program runs, so that a changed content can be applied without a
// restart. While nothing changes the watch only looks at the file's status once a second: the program may sit
// idle for months, and that look is all it costs. A changed status is read only once it has stayed the same
// for a moment, since editors write a file in several steps and only the last one is worth applying.

#include <expected>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/mutex.h"
#include "platform/sleeper.h"
#include "platform/thread_annotations.h"

namespace tarnwick::config {

// What the watch takes from the machine; tests give fakes. All of them must outlive the watcher.
struct WatchServices {
  platform::FileSystem& fileSystem;
  const platform::Clock& clock;
  platform::Sleeper& sleeper;  // the watcher's own: stop() wakes it
};

// A content read after a change, or why it could not be read (the file system's error, which names the file).
using ReadContent = std::expected<std::string, platform::Error>;

// A look at the file's status, or why it could not be had.
using StatusLook = std::expected<platform::FileStatus, platform::Error>;

// How the watched file's status is looked at and its content read: by its path through a file system, or
// otherwise (a service reads through the folder it holds, and checks what it reads). `folderStatus` looks at
// the folder that holds the file, which may be the cause of a refusal; none when there is none to look at.
struct WatchedFile {
  std::function<std::expected<platform::FileStatus, platform::Error>()> status;
  std::function<ReadContent()> read;
  std::function<StatusLook()> folderStatus;
};

// The file at `path` of `fileSystem`, links followed, in the folder its path names. The file system must
// outlive what is made.
WatchedFile watchedPath(platform::FileSystem& fileSystem, std::string path);

// What the one that takes the outcomes answers for each: whether the watch goes on, and whether it refused
// the outcome. While the last outcome was refused, a change of the owner, group, permissions or change time
// of the file or of its folder counts as a change too, and what is then read is handed over even when it is
// the same as the last outcome: the cause of a refusal (an owner, a right) may go without any edit.
struct WatchAnswer {
  // Implicit, so that one that refuses nothing answers whether to go on alone.
  WatchAnswer(bool goOn) : goOn(goOn) {}  // NOLINT(google-explicit-constructor)

  // Goes on watching, the outcome refused.
  static WatchAnswer refusal() {
    WatchAnswer answer(true);
    answer.refused = true;
    return answer;
  }

  bool goOn;
  bool refused = false;
};

// Takes an outcome handed over and answers it.
using OutcomeTaker = std::function<WatchAnswer(const ReadContent&)>;

class ConfigWatcher {
 public:
  // Watches the file at `path`, whose content was `initialContent` when it was last read. The file's status
  // is taken here, as the state that content came from: make the watcher right after reading the file, or a
  // change made in between goes unseen until the next one. `changed` is called on the watching thread with
  // each outcome that differs from the last one handed over (at first `initialContent`, taken), or, while
  // that one was refused, with each outcome read after a change.
  ConfigWatcher(std::string path, std::string initialContent, WatchServices services, OutcomeTaker changed);
  // The same for a file looked at and read as `file` says; the file system of `services` is not used.
  ConfigWatcher(WatchedFile file, std::string initialContent, WatchServices services, OutcomeTaker changed);
  // The same with the status looked at just before `initialContent` was read, so that a change made between
  // that read and the watch's start is seen at its first look.
  ConfigWatcher(WatchedFile file, std::string initialContent, StatusLook initialStatus,
                WatchServices services, OutcomeTaker changed);
  ConfigWatcher(const ConfigWatcher&) = delete;
  ConfigWatcher& operator=(const ConfigWatcher&) = delete;

  // Watches on the calling thread until stop() is called or an answer says not to go on.
  void run() EXCLUDES(mutex_, watchMutex_);

  // Reads the file at once on the calling thread and hands the outcome to `asked`, whatever it is; one at a
  // time with the watch's own looks and reads, so that the watch then takes this outcome, and the status
  // looked at just before the read, as the last ones. An answer not to go on ends the watch. Any thread may
  // call it, before, while or after run() runs.
  WatchAnswer readNow(const OutcomeTaker& asked) EXCLUDES(mutex_, watchMutex_);

  // Ends run(): at once while it sleeps, else once the look, read or call of `changed` in progress is over.
  // Any thread may call it; called before run() starts, run() returns at once.
  void stop() EXCLUDES(mutex_);

  // Whether stop() was called or an answer said not to go on.
  bool stopRequested() const EXCLUDES(mutex_);

 private:
  // Looks at the file, and reads and hands it over once a change has settled; false when the watch is to
  // end. `settling` and `changeSeenAt` carry a change seen and not read yet from one look to the next.
  bool lookOnce(bool& settling, platform::WallTime& changeSeenAt) EXCLUDES(mutex_) REQUIRES(watchMutex_);
  // Reads the file, the status of its folder looked at first while the last outcome was refused, and makes
  // the outcome the last one handed over.
  const ReadContent& read() REQUIRES(watchMutex_);
  // Takes `answer` for the last outcome; false when the watch is to end.
  bool take(const WatchAnswer& answer) EXCLUDES(mutex_) REQUIRES(watchMutex_);
  // Sleeps until `deadline` or an earlier wake; false when the watch is to end instead of looking again.
  bool sleepUntil(platform::WallTime deadline) EXCLUDES(mutex_);

  const WatchedFile file_;
  const WatchServices services_;
  const OutcomeTaker changed_;

  // Held by each look and read, the watch's own and readNow's.
  platform::Mutex watchMutex_;
  StatusLook seen_ GUARDED_BY(watchMutex_);         // the file's status at the last look
  StatusLook folderSeen_ GUARDED_BY(watchMutex_);   // its folder's at the last read, while refused
  ReadContent handedOver_ GUARDED_BY(watchMutex_);  // the last outcome handed over
  bool refused_ GUARDED_BY(watchMutex_) = false;    // whether that outcome was refused

  mutable platform::Mutex mutex_;
  bool stopped_ GUARDED_BY(mutex_) = false;
};

}  // namespace tarnwick::config
