#include "testing/activation_reference_testing.h"

#include <algorithm>
#include <vector>

namespace tarnwick::testing {
namespace {

using namespace std::chrono;

// Offsets lie within a day and two hours of UTC either way (the compiled format allows -24:59:59 to
// +25:59:59), so a wall time is shown, if at all, within this much of the instant read as if it were UTC.
constexpr seconds kWidestOffset = hours{26};

// The wall-clock time that the period's offset makes of an instant.
local_seconds wallClock(sys_seconds instant, const time::OffsetPeriod& period) {
  return local_seconds{(instant + period.offset).time_since_epoch()};
}

bool dayMatches(const schedule::FieldSchedule& schedule, local_days day) {
  const year_month_day date{day};
  if (!schedule.months.test(static_cast<unsigned>(date.month()))) return false;
  const bool byDay = schedule.daysOfMonth.test(static_cast<unsigned>(date.day()));
  const bool byWeekday = schedule.daysOfWeek.test(weekday{day}.c_encoding());
  return schedule.dayOfMonthStar || schedule.dayOfWeekStar ? byDay && byWeekday : byDay || byWeekday;
}

bool timeMatches(const schedule::FieldSchedule& schedule, seconds sinceMidnight) {
  const hh_mm_ss clock{sinceMidnight};
  return schedule.hours.test(static_cast<std::size_t>(clock.hours().count())) &&
         schedule.minutes.test(static_cast<std::size_t>(clock.minutes().count())) &&
         schedule.seconds.test(static_cast<std::size_t>(clock.seconds().count()));
}

// The earliest instant in [lowest, highest) at which the period shows a matching time of the day that
// starts at `midnight` (the day's wall time read as if it were UTC). Within one period the instants run in
// the order of the wall times, so the first matching time that lands in the range is the earliest.
std::optional<sys_seconds> earliestInPeriod(const schedule::FieldSchedule& schedule, sys_seconds midnight,
                                            const time::OffsetPeriod& period, sys_seconds lowest,
                                            sys_seconds highest) {
  for (int hour = 0; hour < 24; ++hour) {
    if (!schedule.hours.test(static_cast<std::size_t>(hour))) continue;
    const sys_seconds hourStart = midnight + hours{hour} - period.offset;
    if (hourStart >= highest) return std::nullopt;
    if (hourStart + hours{1} <= lowest) continue;
    for (int minute = 0; minute < 60; ++minute) {
      if (!schedule.minutes.test(static_cast<std::size_t>(minute))) continue;
      const sys_seconds minuteStart = hourStart + minutes{minute};
      if (minuteStart >= highest) return std::nullopt;
      if (minuteStart + minutes{1} <= lowest) continue;
      for (int second = 0; second < 60; ++second) {
        if (!schedule.seconds.test(static_cast<std::size_t>(second))) continue;
        const sys_seconds instant = minuteStart + seconds{second};
        if (instant >= highest) return std::nullopt;
        if (instant >= lowest) return instant;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Every offset period of the zone that holds an instant within [from, to).
std::vector<time::OffsetPeriod> periodsBetween(const time::TimeZone& zone, sys_seconds from, sys_seconds to) {
  std::vector<time::OffsetPeriod> periods{zone.periodAt(from)};
  while (periods.back().end < to) periods.push_back(zone.periodAt(periods.back().end));
  return periods;
}

bool matchesAt(const schedule::FieldSchedule& schedule, sys_seconds instant) {
  const local_seconds wall = wallClock(instant, schedule.zone->periodAt(instant));
  const local_days day = floor<days>(wall);
  return dayMatches(schedule, day) && timeMatches(schedule, wall - day);
}

std::optional<sys_seconds> earliestMatchAfter(const schedule::FieldSchedule& schedule,
                                              platform::WallTime reference, sys_seconds until) {
  const time::TimeZone& zone = *schedule.zone;
  const sys_seconds after = floor<seconds>(reference) + seconds{1};
  const local_days firstDay = floor<days>(wallClock(after, zone.periodAt(after)));
  // The search window ends with the fifth year after the one the search starts in.
  const local_days windowEnd{(year_month_day{firstDay}.year() + years{6}) / January / 1};

  std::optional<sys_seconds> earliest;
  // A fold after the reference can show wall times of days before the reference's own.
  for (local_days day = firstDay - days{2}; day < windowEnd; day += days{1}) {
    // No wall time of this day or a later one is shown before this instant.
    const sys_seconds soonest = sys_seconds{day.time_since_epoch()} - kWidestOffset;
    if (soonest >= until || (earliest && soonest > *earliest)) break;
    if (!dayMatches(schedule, day)) continue;

    const sys_seconds asIfUtc{day.time_since_epoch()};
    for (const time::OffsetPeriod& period :
         periodsBetween(zone, asIfUtc - kWidestOffset, asIfUtc + days{1} + kWidestOffset)) {
      const sys_seconds lowest = std::max(period.begin, after);
      const sys_seconds highest = std::min({period.end, until, earliest.value_or(sys_seconds::max())});
      if (const auto found = earliestInPeriod(schedule, asIfUtc, period, lowest, highest)) earliest = found;
    }
  }
  return earliest;
}

}  // namespace tarnwick::testing
