#pragma once
// Catching up after downtime: for each task with "CatchUp": "once", the activation its last run was for
// is kept in a state file in the working folder, and at the start a task whose schedule had activations
// since then, while tarnwick was not running, runs once for all of them.

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "schedule/schedule.h"

namespace tarnwick::tasks {

// The state file's name in the working folder.
inline constexpr std::string_view kCatchUpStateFile = "tarnwick.state";

// A task as the state knows it: its expression and its command text, as written. A changed task is
// another one.
struct CatchUpKey {
  std::string expression;
  std::string command;

  friend auto operator<=>(const CatchUpKey&, const CatchUpKey&) = default;
};

// What the state file holds: for each task, the activation its last run was for.
class CatchUpState {
 public:
  // Reads what serialize() wrote; the error says what is wrong with anything else.
  static std::expected<CatchUpState, std::string> parse(std::string_view text);
  std::string serialize() const;

  std::optional<std::chrono::sys_seconds> lastRun(const CatchUpKey& key) const;
  void setLastRun(const CatchUpKey& key, std::chrono::sys_seconds activation);
  // Forgets every task but these; whether there was any other.
  bool keepOnly(const std::vector<CatchUpKey>& keys);

 private:
  std::map<CatchUpKey, std::chrono::sys_seconds> lastRuns_;
};

// The activations a schedule had after `last` and before `now`: how many, counted up to kCountLimit + 1,
// and the latest of those counted.
struct MissedActivations {
  static constexpr std::uint32_t kCountLimit = 1000;
  std::uint32_t count = 0;
  std::chrono::sys_seconds latest{};
};
std::optional<MissedActivations> missedActivations(const schedule::Schedule& schedule,
                                                   std::chrono::sys_seconds last, platform::WallTime now);

// The latest activation before `now` of the schedule's activations from `activation` on (itself one, before
// `now`): the one a catch-up runs for and writes down, however many were missed. Found by halving the time
// up to `now`, not by walking every activation.
std::chrono::sys_seconds latestActivationBefore(const schedule::Schedule& schedule,
                                                std::chrono::sys_seconds activation, platform::WallTime now);

// The record before a catch-up run: "catching up: N missed since YYYY-MM-DD HH:MM:SS", `last` in local
// time, N written "1000+" beyond the limit.
std::string catchUpMessage(const MissedActivations& missed, std::chrono::local_seconds last);

// The state file, shared by the runs of the catch-up tasks. Each run is written down before its command
// starts, so that no crash can make one activation run twice; the file is replaced whole, never torn.
class CatchUpKeeper {
 public:
  CatchUpKeeper(platform::FileSystem& fileSystem, std::string path);

  // Reads the file, the first time only: later calls keep what the keeper holds. A missing one is an
  // empty state; one that cannot be read or is not what tarnwick wrote gives one error record naming the
  // file and the reason, and an empty state.
  void load() EXCLUDES(mutex_);
  bool loaded() const EXCLUDES(mutex_);

  std::optional<std::chrono::sys_seconds> lastRun(const CatchUpKey& key) const EXCLUDES(mutex_);

  // Keeps the activation of a run that is about to start, and writes the file (read first, if it has not
  // been); a failed write is recorded, and the run goes ahead.
  void remember(const CatchUpKey& key, std::chrono::sys_seconds activation) EXCLUDES(mutex_);

  // Forgets the tasks that no definition asks to catch up any more (`asking`, refused tasks included), and
  // remembers `now` for the registered ones seen for the first time, so that what they miss from then on is
  // caught up; writes the file when that changed it.
  void adopt(const std::vector<CatchUpKey>& registered, const std::vector<CatchUpKey>& asking,
             std::chrono::sys_seconds now) EXCLUDES(mutex_);

 private:
  void readUnlessRead() REQUIRES(mutex_);
  void write() REQUIRES(mutex_);

  platform::FileSystem& fileSystem_;
  const std::string path_;
  mutable platform::Mutex mutex_;
  CatchUpState state_ GUARDED_BY(mutex_);
  bool loaded_ GUARDED_BY(mutex_) = false;
};

}  // namespace tarnwick::tasks
