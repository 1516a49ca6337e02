#pragma once
// The rotating file writer: the logger's output in the program. It appends each record to a file whose
// name comes from the local wall-clock time (one file per local day in the program), keeps a symbolic
// link pointing at the file in use, and whenever it changes file removes the old ones. It opens nothing
// until the first write, and everything it does happens inside a write, under its own lock.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "logging/name_pattern.h"
#include "logging/output.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "platform/zone_database.h"
#include "time/cached_offset_period.h"

namespace tarnwick::logging {

struct RotatingWriterSettings {
  std::string namePattern;                // e.g. "./logs/tarnwick-%Y-%m-%d.log"
  std::string linkName;                   // the link kept pointing at the file in use
  std::chrono::seconds maxAge{};          // files last changed this long ago or earlier are removed
  std::chrono::seconds rotationPeriod{};  // the local time is truncated to a multiple of this
  const platform::Clock* clock = &platform::systemClock();
  const time::TimeZone* zone = &platform::localZone();
  platform::FileSystem* fileSystem = &platform::localFileSystem();  // must outlive the background removals
  ErrorSink errorSink = standardErrorSink();                        // receives the "failed to rotate" lines
};

class RotatingWriter final : public Output {
 public:
  // Compiles the name pattern; touches no file. Fails for a pattern with an unknown conversion or a
  // rotation period that is not positive.
  static std::expected<std::unique_ptr<RotatingWriter>, platform::Error> create(
      RotatingWriterSettings settings);

  // Appends the bytes to the file named for the current time, switching files first when the name
  // differs from the one in use. A failed switch leaves the writer as it was, so the next write tries
  // again.
  std::expected<std::size_t, platform::Error> write(std::string_view bytes) override EXCLUDES(lock_);

  const std::string& removalPattern() const { return removalPattern_; }

 private:
  RotatingWriter(RotatingWriterSettings settings, NamePattern pattern);

  std::chrono::sys_seconds currentPeriodStart() REQUIRES(lock_);
  std::expected<void, platform::Error> switchTo(const std::string& name) REQUIRES(lock_);
  std::expected<void, platform::Error> rotate(const std::string& name) REQUIRES(lock_);
  std::expected<void, platform::LinkError> pointLinkAt(const std::string& name);
  void removeOldFiles(const std::string& currentName);

  const RotatingWriterSettings settings_;
  const NamePattern pattern_;
  const std::string removalPattern_;

  platform::Mutex lock_;  // the writer lock: held for a whole write, including a switch and its rotation
  time::CachedOffsetPeriod localTime_ GUARDED_BY(lock_);
  std::unique_ptr<platform::File> file_ GUARDED_BY(lock_);  // the current file, none before the first switch
  std::string currentName_ GUARDED_BY(lock_);               // the name computed at the last switch
  // The period start that gave `currentName_` or a same name.
  std::chrono::sys_seconds currentPeriod_ GUARDED_BY(lock_){};
};

}  // namespace tarnwick::logging
