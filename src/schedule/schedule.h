#pragma once
// Schedule expressions: the parsed form, the parser, and the search for the next activation time.

#include <bitset>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

#include "platform/clock.h"
#include "platform/error.h"
#include "time/cached_offset_period.h"
#include "time/time_zone.h"

namespace tarnwick::schedule {

// Standard: five fields (minute first). Seconds: six fields, a leading seconds field.
enum class Model { Standard, Seconds };

// Six value sets, their star flags and the zone the schedule is searched in.
struct FieldSchedule {
  std::bitset<60> seconds;
  std::bitset<60> minutes;
  std::bitset<24> hours;
  std::bitset<32> daysOfMonth;  // bits 1..31
  std::bitset<13> months;       // bits 1..12
  std::bitset<7> daysOfWeek;    // 0 = Sunday
  bool dayOfMonthStar = false;
  bool dayOfWeekStar = false;
  const time::TimeZone* zone = nullptr;  // never null once parsed
};

// "@every DURATION": a fixed delay of whole seconds, at least one. On the epoch's multiples, the activations
// are the multiples of the delay since the Unix epoch, the same on every machine whenever it started.
struct ConstantDelaySchedule {
  std::chrono::seconds delay{1};
  bool onEpochMultiples = false;
};

using Schedule = std::variant<FieldSchedule, ConstantDelaySchedule>;

// Parses an expression in the given model, or gives the refusal message as the error's text.
std::expected<Schedule, platform::Error> parseSchedule(std::string_view expression, Model model);

// The same, with a delay on the epoch's multiples when `delaysOnEpochMultiples` says so.
std::expected<Schedule, platform::Error> parseSchedule(std::string_view expression, Model model,
                                                       bool delaysOnEpochMultiples);

// The next activation time after `reference`: for a schedule of fields, the earliest whole second after it
// whose wall-clock fields in the schedule's zone match the schedule, looked for up to the end of the fifth
// year after the reference's (a wall time the zone skips never matches, one it repeats matches in each
// pass); none when there is no such second. For a delay, the reference's whole second plus the delay; on
// the epoch's multiples, the first multiple of the delay after the reference.
std::optional<std::chrono::sys_seconds> nextActivation(const Schedule& schedule,
                                                       platform::WallTime reference);

// The next activation times of one schedule, searched one after another. It keeps the offset period of the
// schedule's zone that it read last from one search to the next, so that a long listing asks the zone
// database only where it crosses an offset change. Each search gives exactly what
// nextActivation gives. The schedule must outlive it; one search at a time.
class ActivationSearch {
 public:
  explicit ActivationSearch(const Schedule& schedule);

  std::optional<std::chrono::sys_seconds> next(platform::WallTime reference);

 private:
  const Schedule& schedule_;
  std::optional<time::CachedOffsetPeriod> periods_;  // for a schedule of fields
};

}  // namespace tarnwick::schedule
