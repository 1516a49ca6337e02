#include "logging/rotating_writer.h"

#include <cstdint>
#include <vector>

#include "logging/file_match.h"
#include "platform/thread.h"
#include "time/civil_date.h"

namespace tarnwick::logging {
namespace {

using std::chrono::sys_seconds;

// Local times are truncated to whole periods counted from here.
constexpr sys_seconds kPeriodOrigin{std::chrono::sys_days{std::chrono::year{1} / std::chrono::January / 1}};

constexpr std::string_view kUnavailable = "target writer is not available";

// The removal thread only removes a few files: a small stack serves.
constexpr std::size_t kRemovalStackBytes = 256 * 1024;

// What the link should contain: the file's path relative to the link's directory, so that the link
// keeps working when the whole directory is moved; the file's path unchanged where no relative path
// can be worked out without looking at the file system (one path absolute, the other not).
std::string linkTarget(const std::string& fileName, const std::string& linkName) {
  return platform::relativePath(fileName, platform::directoryOf(linkName)).value_or(fileName);
}

}  // namespace

std::expected<std::unique_ptr<RotatingWriter>, platform::Error> RotatingWriter::create(
    RotatingWriterSettings settings) {
  auto pattern = NamePattern::compile(settings.namePattern);
  if (!pattern) return std::unexpected(pattern.error());
  if (settings.rotationPeriod <= std::chrono::seconds::zero()) {
    return std::unexpected(platform::Error{"the rotation period must be positive"});
  }
  return std::unique_ptr<RotatingWriter>(new RotatingWriter(std::move(settings), std::move(*pattern)));
}

RotatingWriter::RotatingWriter(RotatingWriterSettings settings, NamePattern pattern)
    : settings_(std::move(settings)),
      pattern_(std::move(pattern)),
      removalPattern_(removalPatternOf(settings_.namePattern)),
      localTime_(*settings_.zone) {}

std::expected<std::size_t, platform::Error> RotatingWriter::write(std::string_view bytes) {
  platform::MutexLock lock(lock_);
  const sys_seconds period = currentPeriodStart();
  // Formatting depends on nothing but the period start, so an unchanged start means an unchanged name.
  if (file_ == nullptr || period != currentPeriod_) {
    const std::string name = pattern_.format(period);
    if (file_ == nullptr || name != currentName_) {
      if (auto switched = switchTo(name); !switched) return std::unexpected(switched.error());
    }
    currentPeriod_ = period;
  }
  return file_->write(bytes);
}

// The local wall-clock time, read as if it were UTC and truncated to a whole rotation period. With a
// period of a day this is 00:00:00 of the local calendar day, whatever the zone's daylight-saving rules.
sys_seconds RotatingWriter::currentPeriodStart() {
  const auto now = std::chrono::floor<std::chrono::seconds>(settings_.clock->now());
  const sys_seconds wallClock{localTime_.toLocal(now).time_since_epoch()};
  const std::int64_t since = (wallClock - kPeriodOrigin).count();
  const std::int64_t period = settings_.rotationPeriod.count();
  return kPeriodOrigin + std::chrono::seconds{time::floorDivide(since, period) * period};
}

std::expected<void, platform::Error> RotatingWriter::switchTo(const std::string& name) {
  platform::FileSystem& fileSystem = *settings_.fileSystem;
  const std::string directory = platform::directoryOf(name);
  if (auto made = fileSystem.createDirectories(directory); !made) {
    return std::unexpected(platform::withContext(
        kUnavailable, platform::withContext("failed to create directory " + directory, made.error())));
  }
  auto opened = fileSystem.openForAppend(name);
  if (!opened) {
    return std::unexpected(platform::withContext(
        kUnavailable,
        platform::Error{"failed to open file " + pattern_.text() + ": " + opened.error().text}));
  }
  if (auto rotated = rotate(name); !rotated) {
    settings_.errorSink(platform::withContext("failed to rotate", rotated.error()).text + "\n");
  }
  file_ = std::move(*opened);  // closes the previous file
  currentName_ = name;
  return {};
}

// The rotation step for a new file: under an exclusive lock file (which also keeps two processes
// writing into one directory from rotating for the same name at once), point the link at the new file
// and start the removal of old files.
std::expected<void, platform::Error> RotatingWriter::rotate(const std::string& name) {
  platform::FileSystem& fileSystem = *settings_.fileSystem;
  const std::string lockName = name + "_lock";
  auto lockFile = fileSystem.createExclusive(lockName);
  if (!lockFile) return std::unexpected(lockFile.error());
  struct LockRelease {
    platform::FileSystem& fileSystem;
    const std::string& lockName;
    std::unique_ptr<platform::HeldFile>& lockFile;
    ~LockRelease() {
      lockFile.reset();
      (void)fileSystem.remove(lockName);
    }
  } release{fileSystem, lockName, *lockFile};

  const auto linked = pointLinkAt(name);
  // Where the system refuses links altogether the link can never be made; old files must go all the same,
  // or the log folder would grow for ever.
  if (linked || linked.error().linksRefused) removeOldFiles(name);
  if (!linked) return std::unexpected(linked.error().error);
  return {};
}

// Makes the link point at the file by renaming a fresh temporary link over it, so that the link is
// never missing, whatever stood in its place before.
std::expected<void, platform::LinkError> RotatingWriter::pointLinkAt(const std::string& name) {
  platform::FileSystem& fileSystem = *settings_.fileSystem;
  const std::string temporaryLink = name + "_symlink";
  if (auto linked = fileSystem.createSymbolicLink(linkTarget(name, settings_.linkName), temporaryLink);
      !linked) {
    return std::unexpected(
        platform::LinkError{platform::withContext("failed to create new symlink", linked.error().error),
                            linked.error().linksRefused});
  }
  const std::string linkDirectory = platform::directoryOf(settings_.linkName);
  if (!fileSystem.status(linkDirectory)) {
    if (auto made = fileSystem.createDirectories(linkDirectory); !made) {
      return std::unexpected(platform::LinkError{
          platform::withContext("failed to create directory " + linkDirectory, made.error())});
    }
  }
  if (auto renamed = fileSystem.rename(temporaryLink, settings_.linkName); !renamed) {
    return std::unexpected(
        platform::LinkError{platform::withContext("failed to rename new symlink", renamed.error())});
  }
  return {};
}

// Removes, on a short background thread that nobody waits for, every match of the removal pattern
// last changed at or before the cut-off. Lock files and temporary links are left alone, and so is the
// file just switched to, even when it is that old: records are about to go into it.
void RotatingWriter::removeOldFiles(const std::string& currentName) {
  platform::FileSystem& fileSystem = *settings_.fileSystem;
  const auto cutoff = settings_.clock->now() - settings_.maxAge;
  const std::string current = platform::cleanPath(currentName);
  std::vector<std::string> doomed;
  for (std::string& path : findMatchingPaths(fileSystem, removalPattern_)) {
    if (path.ends_with("_lock") || path.ends_with("_symlink")) continue;
    // A match whose status cannot be read, following links (a dangling link) or not (an entry gone
    // meanwhile), is left alone without a word, as a failed removal is.
    const auto status = fileSystem.status(path);
    if (!status || !fileSystem.linkStatus(path).has_value()) continue;
    if (status->modificationTime > cutoff || platform::cleanPath(path) == current) continue;
    doomed.push_back(std::move(path));
  }
  if (doomed.empty()) return;
  const auto removeAll = [&fileSystem](const std::vector<std::string>& paths) {
    for (const std::string& path : paths) (void)fileSystem.remove(path);  // errors are ignored
  };
  if (!platform::startDetachedThread(
          "log-removal", [removeAll, doomed] { removeAll(doomed); }, kRemovalStackBytes)) {
    removeAll(doomed);  // no thread to be had: remove them here rather than not at all
  }
}

}  // namespace tarnwick::logging
