/*
 * Remembers in a small JSON file which activation each task last ran for, and works out which
 * activations were missed since. CatchUpState turns the file's text into a map and back;
 * CatchUpKeeper holds one such map under a mutex, fills it from disk once and rewrites the file
 * whole. missedActivations walks forward from the last run and stops counting past a limit; the
 * activation it stopped at can then serve as the starting point for latestActivationBefore. The
 * keeper's lastRun and adopt use the map in memory as it stands, so the file has to be read before
 * them.
 */
#include "tasks/catch_up.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "config/json.h"
#include "logging/logger.h"
#include "logging/record.h"
#include "time/time_text.h"

namespace tarnwick::tasks {
namespace {

// The one layout this version writes. A file of another version is not guessed at.
constexpr int kStateVersion = 1;

// Whole seconds of the Unix time that a double holds exactly.
std::optional<std::chrono::sys_seconds> secondsOf(const config::JsonValue* value) {
  if (value == nullptr || !value->isNumber()) return std::nullopt;
  const double number = value->asNumber();
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  // The comparison with floor refuses fractions such as 1.5, and NaN, which equals nothing. The
  // limit refuses infinities and keeps the cast to a 64-bit integer in range.
  if (number != std::floor(number) || std::fabs(number) >= kExactLimit) return std::nullopt;
  return std::chrono::sys_seconds{std::chrono::seconds{static_cast<std::int64_t>(number)}};
}

}  // namespace

std::expected<CatchUpState, std::string> CatchUpState::parse(std::string_view text) {
  const auto root = config::parseJson(text, config::MemberNames::kAsWritten);
  if (!root) return std::unexpected("not JSON (" + root.error().text + ")");
  const config::JsonValue* version = root->find("version");
  if (!root->isObject() || version == nullptr || !version->isNumber()) {
    return std::unexpected(std::string("not a state tarnwick wrote"));
  }
  if (version->asNumber() != kStateVersion) {
    return std::unexpected(std::string("a state of another version of tarnwick"));
  }
  const config::JsonValue* tasks = root->find("catch_up");
  if (tasks == nullptr || !tasks->isArray()) return std::unexpected(std::string("no list of tasks"));
  CatchUpState state;
  for (const config::JsonValue& task : tasks->asArray()) {
    const config::JsonValue* expression = task.find("crontab");
    const config::JsonValue* command = task.find("cmd");
    const std::optional<std::chrono::sys_seconds> lastRun = secondsOf(task.find("last_run"));
    // One bad entry refuses the whole text, so the caller gets a complete state or an error, not a
    // shortened list.
    if (expression == nullptr || !expression->isString() || command == nullptr || !command->isString() ||
        !lastRun) {
      return std::unexpected(std::string("a task entry that is not what tarnwick wrote"));
    }
    // Of two entries with the same expression and command, the later one wins.
    state.lastRuns_[CatchUpKey{expression->asString(), command->asString()}] = *lastRun;
  }
  return state;
}

// The map is ordered by expression, then command, so equal states give identical text.
std::string CatchUpState::serialize() const {
  std::string out = "{\"version\":" + std::to_string(kStateVersion) + ",\"catch_up\":[";
  bool first = true;
  for (const auto& [key, lastRun] : lastRuns_) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"crontab\":";
    logging::appendJsonString(out, key.expression);
    out += ",\"cmd\":";
    logging::appendJsonString(out, key.command);
    out += ",\"last_run\":" + std::to_string(lastRun.time_since_epoch().count()) + "}";
  }
  return out + "]}\n";
}

std::optional<std::chrono::sys_seconds> CatchUpState::lastRun(const CatchUpKey& key) const {
  const auto found = lastRuns_.find(key);
  if (found == lastRuns_.end()) return std::nullopt;
  return found->second;
}

void CatchUpState::setLastRun(const CatchUpKey& key, std::chrono::sys_seconds activation) {
  lastRuns_[key] = activation;
}

bool CatchUpState::keepOnly(const std::vector<CatchUpKey>& keys) {
  // An empty list of keys forgets every task.
  return std::erase_if(lastRuns_, [&](const auto& entry) {
           return std::find(keys.begin(), keys.end(), entry.first) == keys.end();
         }) > 0;
}

std::optional<MissedActivations> missedActivations(const schedule::Schedule& schedule,
                                                   std::chrono::sys_seconds last, platform::WallTime now) {
  MissedActivations missed;
  schedule::ActivationSearch search(schedule);
  platform::WallTime reference{last};
  // The walk costs one search per activation, so it ends once the count reaches 1001, which stands
  // for "more than 1000".
  while (missed.count <= MissedActivations::kCountLimit) {
    const std::optional<std::chrono::sys_seconds> next = search.next(reference);
    if (!next || platform::WallTime{*next} >= now) break;
    ++missed.count;
    missed.latest = *next;
    // Searching on from the activation just found makes a fixed delay count from the last run:
    // with one hour, a last run at 00:10 and now at 02:05, 01:10 is counted and 02:10 ends the
    // walk.
    reference = platform::WallTime{*next};
  }
  if (missed.count == 0) return std::nullopt;
  return missed;
}

std::chrono::sys_seconds latestActivationBefore(const schedule::Schedule& schedule,
                                                std::chrono::sys_seconds activation, platform::WallTime now) {
  // Activations are whole seconds, so "before now" is "before the first whole second not before now".
  const std::chrono::sys_seconds end = std::chrono::ceil<std::chrono::seconds>(now);
  if (const auto* constant = std::get_if<schedule::ConstantDelaySchedule>(&schedule)) {
    // A delay counts from the activation before: the latest is a whole number of delays on.
    return activation + (end - std::chrono::seconds{1} - activation) / constant->delay * constant->delay;
  }
  // `latest` is an activation and none lies in [beyond, end); the earliest activation from the middle on
  // moves one bound or the other.
  std::chrono::sys_seconds latest = activation;
  std::chrono::sys_seconds beyond = end;
  schedule::ActivationSearch search(schedule);
  // With activations every 5 s, `latest` at 0 and `end` at 12, the middle 6 finds 10; the middle
  // 11 then finds 15, too late, so `beyond` becomes 11 and the gap of one second leaves 10.
  while (beyond - latest > std::chrono::seconds{1}) {
    const std::chrono::sys_seconds middle = latest + (beyond - latest) / 2;
    const std::optional<std::chrono::sys_seconds> found =
        search.next(platform::WallTime{middle - std::chrono::seconds{1}});
    // The search starts a second before the middle so that an activation on the middle itself is
    // found. A hit is therefore later than `latest`, and either branch at least halves the gap.
    if (found && *found < end) {
      latest = *found;
    } else {
      beyond = middle;
    }
  }
  return latest;
}

std::string catchUpMessage(const MissedActivations& missed, std::chrono::local_seconds last) {
  char since[time::kTimeTextCapacity];
  const char* const end = time::writeDateTime(since, last);
  const std::string count = missed.count > MissedActivations::kCountLimit
                                ? std::to_string(MissedActivations::kCountLimit) + "+"
                                : std::to_string(missed.count);
  return "catching up: " + count + " missed since " +
         std::string(since, static_cast<std::size_t>(end - since));
}

CatchUpKeeper::CatchUpKeeper(platform::FileSystem& fileSystem, std::string path)
    : fileSystem_(fileSystem), path_(std::move(path)) {}

void CatchUpKeeper::load() {
  platform::MutexLock lock(mutex_);
  readUnlessRead();
}

// A failed read also counts as loaded: the error is recorded once, and the next write replaces the
// file with what the keeper then holds.
void CatchUpKeeper::readUnlessRead() {
  if (loaded_) return;
  auto text = fileSystem_.readFile(path_);
  CatchUpState loaded;
  if (text) {
    auto parsed = CatchUpState::parse(*text);
    if (parsed) {
      loaded = std::move(*parsed);
    } else {
      logging::logPlain(logging::Level::Error,
                        {"catch-up state ", path_, ": ", parsed.error(), "; starting afresh"});
    }
  } else if (fileSystem_.status(path_)) {
    // There but unreadable; a missing file is simply a first start.
    logging::logPlain(logging::Level::Error, {"catch-up state: ", text.error().text, "; starting afresh"});
  }
  state_ = std::move(loaded);
  loaded_ = true;
}

bool CatchUpKeeper::loaded() const {
  platform::MutexLock lock(mutex_);
  return loaded_;
}

std::optional<std::chrono::sys_seconds> CatchUpKeeper::lastRun(const CatchUpKey& key) const {
  platform::MutexLock lock(mutex_);
  return state_.lastRun(key);
}

void CatchUpKeeper::remember(const CatchUpKey& key, std::chrono::sys_seconds activation) {
  platform::MutexLock lock(mutex_);
  // The first run of a task that a reload has just added may come before the reload has read the file.
  readUnlessRead();
  state_.setLastRun(key, activation);
  // The lock is still held here, so files are written in the order in which the state changed.
  write();
}

void CatchUpKeeper::adopt(const std::vector<CatchUpKey>& registered, const std::vector<CatchUpKey>& asking,
                          std::chrono::sys_seconds now) {
  platform::MutexLock lock(mutex_);
  // This does not read the file. Without an earlier load, the write below would replace the file's
  // entries with just the tasks added here.
  bool changed = state_.keepOnly(asking);
  for (const CatchUpKey& key : registered) {
    // A known task keeps its last run; setting it to `now` would drop the activations it has
    // missed since.
    if (state_.lastRun(key)) continue;
    state_.setLastRun(key, now);
    changed = true;
  }
  if (changed) write();
}

void CatchUpKeeper::write() {
  // After a failed write the map keeps the change, so the next successful write saves it too.
  if (auto written = fileSystem_.replaceFile(path_, state_.serialize()); !written) {
    logging::logPlain(logging::Level::Error, {"catch-up state not saved: ", written.error().text});
  }
}

}  // namespace tarnwick::tasks
