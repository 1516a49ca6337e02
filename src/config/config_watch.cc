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

// Whether two looks tell the same: the kind, the modification time and the size, and with `whoMayChange` the
// owner, group, permissions and change time too; or the same reason why the status could not be had.
bool sameStatus(const StatusLook& a, const StatusLook& b, bool whoMayChange) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return a.error() == b.error();
  if (a->kind != b->kind || a->modificationTime != b->modificationTime || a->size != b->size) return false;
  return !whoMayChange || (a->owner == b->owner && a->group == b->group && a->permissions == b->permissions &&
                           a->changeTime == b->changeTime);
}

}  // namespace

WatchedFile watchedPath(platform::FileSystem& fileSystem, std::string path) {
  const std::string folder = platform::directoryOf(path);
  return {[&fileSystem, path] { return fileSystem.status(path); },
          [&fileSystem, path] { return fileSystem.readFile(path); },
          [&fileSystem, folder] { return fileSystem.status(folder); }};
}

ConfigWatcher::ConfigWatcher(std::string path, std::string initialContent, WatchServices services,
                             OutcomeTaker changed)
    : ConfigWatcher(watchedPath(services.fileSystem, std::move(path)), std::move(initialContent), services,
                    std::move(changed)) {}

ConfigWatcher::ConfigWatcher(WatchedFile file, std::string initialContent, WatchServices services,
                             OutcomeTaker changed)
    : ConfigWatcher(file, std::move(initialContent), file.status(), services, std::move(changed)) {}

ConfigWatcher::ConfigWatcher(WatchedFile file, std::string initialContent, StatusLook initialStatus,
                             WatchServices services, OutcomeTaker changed)
    : file_(std::move(file)),
      services_(services),
      changed_(std::move(changed)),
      seen_(std::move(initialStatus)),
      folderSeen_(std::unexpected(platform::Error{"not looked at"})),
      handedOver_(std::move(initialContent)) {}

void ConfigWatcher::run() {
  // Whether a change was seen and has not been read yet, and when the status last changed meanwhile.
  bool settling = false;
  platform::WallTime changeSeenAt{};
  while (true) {
    const auto interval = settling ? kSettlingInterval : kIdleInterval;
    if (!sleepUntil(services_.clock.now() + interval)) return;
    platform::MutexLock lock(watchMutex_);
    if (!lookOnce(settling, changeSeenAt)) return;
  }
}

bool ConfigWatcher::lookOnce(bool& settling, platform::WallTime& changeSeenAt) {
  StatusLook look = file_.status();
  // The folder matters only to a refusal: otherwise it is not looked at, and its changes (a file written
  // beside the configuration) lead to nothing.
  StatusLook folderLook = refused_ && file_.folderStatus ? file_.folderStatus() : folderSeen_;
  const platform::WallTime lookedAt = services_.clock.now();
  if (!sameStatus(look, seen_, refused_) || !sameStatus(folderLook, folderSeen_, true)) {
    seen_ = std::move(look);
    folderSeen_ = std::move(folderLook);
    settling = true;
    changeSeenAt = lookedAt;
    return true;
  }
  if (!settling) return true;
  // A clock set back would otherwise hold the read back by as much: the quiet time starts again instead.
  if (lookedAt < changeSeenAt) {
    changeSeenAt = lookedAt;
    return true;
  }
  if (lookedAt - changeSeenAt < kQuietTime) return true;

  settling = false;
  const bool wasRefused = refused_;
  const ReadContent last = handedOver_;
  if (read() == last && !wasRefused) return true;
  return take(changed_(handedOver_));
}

WatchAnswer ConfigWatcher::readNow(const OutcomeTaker& asked) {
  platform::MutexLock lock(watchMutex_);
  seen_ = file_.status();
  const WatchAnswer answer = asked(read());
  take(answer);
  return answer;
}

const ReadContent& ConfigWatcher::read() {
  // Looked at before the read, so that a change made after it is seen at the next look.
  if (file_.folderStatus) folderSeen_ = file_.folderStatus();
  handedOver_ = file_.read();
  return handedOver_;
}

bool ConfigWatcher::take(const WatchAnswer& answer) {
  refused_ = answer.refused;
  if (!answer.goOn) stop();
  return answer.goOn;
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
