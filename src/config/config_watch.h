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
// otherwise (a service reads through the folder it holds, and checks what it reads).
struct WatchedFile {
  std::function<std::expected<platform::FileStatus, platform::Error>()> status;
  std::function<ReadContent()> read;
};

// The file at `path` of `fileSystem`, links followed. The file system must outlive what is made.
WatchedFile watchedPath(platform::FileSystem& fileSystem, std::string path);

class ConfigWatcher {
 public:
  // Watches the file at `path`, whose content was `initialContent` when it was last read. The file's status
  // is taken here, as the state that content came from: make the watcher right after reading the file, or a
  // change made in between goes unseen until the next one. `changed` is called on the watching thread with
  // each outcome that differs from the last one handed over (at first `initialContent`); it returns whether
  // to go on watching.
  ConfigWatcher(std::string path, std::string initialContent, WatchServices services,
                std::function<bool(const ReadContent&)> changed);
  // The same for a file looked at and read as `file` says; the file system of `services` is not used.
  ConfigWatcher(WatchedFile file, std::string initialContent, WatchServices services,
                std::function<bool(const ReadContent&)> changed);
  // The same with the status looked at just before `initialContent` was read, so that a change made between
  // that read and the watch's start is seen at its first look.
  ConfigWatcher(WatchedFile file, std::string initialContent, StatusLook initialStatus,
                WatchServices services, std::function<bool(const ReadContent&)> changed);
  ConfigWatcher(const ConfigWatcher&) = delete;
  ConfigWatcher& operator=(const ConfigWatcher&) = delete;

  // Watches on the calling thread until stop() is called or `changed` returns false.
  void run() EXCLUDES(mutex_);

  // Ends run(): at once while it sleeps, else once the look, read or call of `changed` in progress is over.
  // Any thread may call it; called before run() starts, run() returns at once.
  void stop() EXCLUDES(mutex_);

 private:
  // Sleeps until `deadline` or an earlier wake; false when the watch is to end instead of looking again.
  bool sleepUntil(platform::WallTime deadline) EXCLUDES(mutex_);
  bool stopRequested() const EXCLUDES(mutex_);

  const WatchedFile file_;
  const WatchServices services_;
  const std::function<bool(const ReadContent&)> changed_;

  // Used by run() alone.
  StatusLook seen_;         // the status at the last look
  ReadContent handedOver_;  // the last outcome given to `changed_`

  mutable platform::Mutex mutex_;
  bool stopped_ GUARDED_BY(mutex_) = false;
};

}  // namespace tarnwick::config
