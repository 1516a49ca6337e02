#include "config/config_watch.h"

#include <chrono>
#include <utility>

namespace tarnwick::config {
namespace {

using namespace std::chrono_literals;

// How often the status is looked at while nothing changes. A change is seen within this time.
constexpr std::chrono::nanoseconds kIdleInterval = 1s;
// How long a changed status must stay the same before the file is read: longer than the pause between the
// steps in which an editor writes, so that one edit gives one content.
constexpr std::chrono::nanoseconds kQuietTime = 500ms;
// How often the status is looked at while it has to stay the same. A write that comes meanwhile is seen
// within this time, so the read follows it by at most this and the quiet time.
constexpr std::chrono::nanoseconds kSettlingInterval = 250ms;

// Whether two looks tell the same: the kind and the modification time, or the same reason why the status
// could not be had.
bool sameStatus(const std::expected<platform::FileStatus, platform::Error>& a,
                const std::expected<platform::FileStatus, platform::Error>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error() == b.error();
  return a->kind == b->kind && a->modificationTime == b->modificationTime && a->size == b->size;
}

}  // namespace

WatchedFile watchedPath(platform::FileSystem& fileSystem, std::string path) {
  return {[&fileSystem, path] { return fileSystem.status(path); },
          [&fileSystem, path] { return fileSystem.readFile(path); }};
}

ConfigWatcher::ConfigWatcher(std::string path, std::string initialContent, WatchServices services,
                             std::function<bool(const ReadContent&)> changed)
    : ConfigWatcher(watchedPath(services.fileSystem, std::move(path)), std::move(initialContent), services,
                    std::move(changed)) {}

ConfigWatcher::ConfigWatcher(WatchedFile file, std::string initialContent, WatchServices services,
                             std::function<bool(const ReadContent&)> changed)
    : ConfigWatcher(file, std::move(initialContent), file.status(), services, std::move(changed)) {}

ConfigWatcher::ConfigWatcher(WatchedFile file, std::string initialContent, StatusLook initialStatus,
                             WatchServices services, std::function<bool(const ReadContent&)> changed)
    : file_(std::move(file)),
      services_(services),
      changed_(std::move(changed)),
      seen_(std::move(initialStatus)),
      handedOver_(std::move(initialContent)) {}

void ConfigWatcher::run() {
  // Whether a change was seen and has not been read yet, and when the status last changed meanwhile.
  bool settling = false;
  platform::WallTime changeSeenAt{};
  while (true) {
    const auto interval = settling ? kSettlingInterval : kIdleInterval;
    if (!sleepUntil(services_.clock.now() + interval)) return;

    StatusLook look = file_.status();
    const platform::WallTime lookedAt = services_.clock.now();
    if (!sameStatus(look, seen_)) {
      seen_ = std::move(look);
      settling = true;
      changeSeenAt = lookedAt;
      continue;
    }
    if (!settling) continue;
    // A clock set back would otherwise hold the read back by as much: the quiet time starts again instead.
    if (lookedAt < changeSeenAt) {
      changeSeenAt = lookedAt;
      continue;
    }
    if (lookedAt - changeSeenAt < kQuietTime) continue;

    settling = false;
    ReadContent outcome = file_.read();
    if (outcome == handedOver_) continue;
    handedOver_ = std::move(outcome);
    if (!changed_(handedOver_)) return;
  }
}

void ConfigWatcher::stop() {
  {
    platform::MutexLock lock(mutex_);
    stopped_ = true;
  }
  // A wake that comes before the sleep ends that sleep at once, so a stop between the check and the sleep
  // is not lost.
  services_.sleeper.wake();
}

bool ConfigWatcher::sleepUntil(platform::WallTime deadline) {
  if (stopRequested()) return false;
  // Whatever ended the sleep (the deadline, a clock set, a wake), the next look is due unless stopped.
  services_.sleeper.sleepUntil(deadline);
  return !stopRequested();
}

bool ConfigWatcher::stopRequested() const {
  platform::MutexLock lock(mutex_);
  return stopped_;
}

}  // namespace tarnwick::config
