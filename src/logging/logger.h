#pragma once
// The process-wide logger. Every log call becomes exactly one record: a JSON object on a line of its
// own, handed whole to the logger's output in one write. Logging never reports failure to its caller;
// a record that cannot be encoded or written is dropped with one line on standard error.

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "logging/output.h"
#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "time/cached_offset_period.h"
#include "time/time_zone.h"

namespace tarnwick::logging {

// A lower number is more severe; a record is written when its number is at most the threshold.
enum class Level : int { Error = 2, Info = 4 };

// A member a record carries besides "level", "msg" and "time", in its place among them by name: a text,
// or a number written as it stands.
struct ExtraMember {
  std::string_view name;
  std::string_view value;
  bool number = false;
};
using ExtraMembers = std::span<const ExtraMember>;

// Plain form: the operands concatenated. Gives the local time the record carries.
std::chrono::local_seconds logPlain(Level level, std::initializer_list<std::string_view> operands,
                                    ExtraMembers extra = {});

// Line form, at level info: the operands joined by one space each; nothing added at the end.
void logLine(std::initializer_list<std::string_view> operands, ExtraMembers extra = {});

// Points the process's logger at the day's file under ./logs (see RotatingWriter). Writes and opens
// nothing: the first record creates the directory, the file and the link. Until it runs, records go
// to standard error.
void initLog();

// The logger behind the functions above, with everything it touches passed in so that it can be
// driven by a fake clock and a collecting output.
class Logger {
 public:
  Logger(Output& output, ErrorSink errorSink, const platform::Clock& clock, const time::TimeZone& zone,
         Level threshold = Level::Info);

  std::chrono::local_seconds logPlain(Level level, std::initializer_list<std::string_view> operands,
                                      ExtraMembers extra = {}) EXCLUDES(lock_);
  void logLine(std::initializer_list<std::string_view> operands, ExtraMembers extra = {});

  // Replaces the output, under the logger lock. The output must live as long as the logger.
  void setOutput(Output& output) EXCLUDES(lock_);

  // Where each record also goes, after the output has had it, whether or not that write succeeded: called
  // under the logger lock, so in the order of the records, with the record's level, its message and its
  // whole line.
  using Mirror = void (*)(Level level, std::string_view message, std::string_view line);
  void setMirror(Mirror mirror) EXCLUDES(lock_);

 private:
  bool enabled(Level level) const;
  // Writes the record; the local time it carries.
  std::chrono::local_seconds writeRecord(Level level, std::string_view message, platform::WallTime time,
                                         ExtraMembers extra) EXCLUDES(lock_);

  const Level threshold_;  // fixed at creation, so it is read without the lock
  const platform::Clock& clock_;
  const ErrorSink errorSink_;

  platform::Mutex lock_;  // the logger lock: held for the encoding and writing of each record
  Output* output_ GUARDED_BY(lock_);
  Mirror mirror_ GUARDED_BY(lock_) = nullptr;
  time::CachedOffsetPeriod localTime_ GUARDED_BY(lock_);
  std::string buffer_ GUARDED_BY(lock_);  // the record being encoded, kept between calls to save allocations
};

// The one logger of the process; never destroyed.
Logger& processLogger();

}  // namespace tarnwick::logging
