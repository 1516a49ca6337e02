// The search for the next activation time: the earliest whole second after the reference whose wall-clock
// fields in the schedule's zone match the schedule, up to the end of the fifth year after the reference's.
//
// Within one period of constant offset the zone's wall clock is elapsed time shifted by that offset: it
// skips and repeats nothing. So the search walks the fields of plain local seconds inside the period that
// holds the current instant, bounded by the period's end, and goes on from that end with the next period's
// offset when it finds nothing. A wall time inside a gap belongs to no period and never matches; one inside
// a fold belongs to the periods on both sides and matches in each; no other wall time is passed over.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "schedule/schedule.h"
#include "time/civil_date.h"

namespace tarnwick::schedule {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kNoLocalEnd = std::numeric_limits<std::int64_t>::max();
// No zone's offset lies further west than this (the compiled format allows down to -24:59:59), so once
// the instant has passed the end of the search window by this much, no later period can show a wall time
// inside it.
constexpr std::int64_t kWestmostOffset = -26 * kSecondsPerHour;

// The lowest value at or above `from` that is in `set` (bit N for value N), or `limit` when there is none
// below `limit`.
int lowestFrom(std::uint64_t set, int from, int limit) {
  const std::uint64_t candidates = set >> from;
  if (candidates == 0) return limit;
  return std::min(from + std::countr_zero(candidates), limit);
}

// A local calendar day: its number (days since 1 January 1970), its date and its weekday (0 = Sunday).
struct LocalDay {
  std::int64_t number = 0;
  std::int64_t year = 1970;
  int month = 1;
  int day = 1;
  int weekday = 4;

  static LocalDay of(std::int64_t dayNumber) {
    const time::CivilDate date = time::civilFromDays(dayNumber);
    return {dayNumber, date.year, date.month, date.day, time::weekdayOf(dayNumber)};
  }

  static LocalDay firstOfMonth(std::int64_t year, int month) {
    const std::int64_t number = time::daysFromCivil(year, month, 1);
    return {number, year, month, 1, time::weekdayOf(number)};
  }

  LocalDay firstOfNextMonth() const {
    return month == 12 ? firstOfMonth(year + 1, 1) : firstOfMonth(year, month + 1);
  }

  // The day `days` later in the same month.
  LocalDay later(int days) const { return {number + days, year, month, day + days, (weekday + days) % 7}; }

  LocalDay next() const { return day == time::daysInMonth(year, month) ? firstOfNextMonth() : later(1); }
};

class Search {
 public:
  explicit Search(const FieldSchedule& schedule)
      : seconds_(schedule.seconds.to_ullong()),
        minutes_(schedule.minutes.to_ullong()),
        hours_(schedule.hours.to_ullong()),
        daysOfMonth_(schedule.daysOfMonth.to_ullong()),
        months_(schedule.months.to_ullong()),
        daysOfWeek_(schedule.daysOfWeek.to_ullong()),
        bothDayFieldsMustMatch_(schedule.dayOfMonthStar || schedule.dayOfWeekStar) {}

  std::optional<sys_seconds> run(sys_seconds start, time::CachedOffsetPeriod& periods) const {
    if (!canMatch()) return std::nullopt;
    const std::int64_t startLocal = (start + periods.periodAt(start).offset).time_since_epoch().count();
    const LocalDay startDay = LocalDay::of(time::floorDivide(startLocal, kSecondsPerDay));
    const std::int64_t limitYear = startDay.year + 5;
    const std::int64_t windowEnd = time::daysFromCivil(limitYear + 1, 1, 1) * kSecondsPerDay;

    sys_seconds at = start;
    for (;;) {
      const time::OffsetPeriod period = periods.periodAt(at);
      const std::int64_t offset = period.offset.count();
      const std::int64_t from = at.time_since_epoch().count() + offset;
      const std::int64_t end = std::min(localEndOf(period), windowEnd);
      if (from < end) {
        const LocalDay fromDay =
            at == start ? startDay : LocalDay::of(time::floorDivide(from, kSecondsPerDay));
        if (const std::optional<std::int64_t> found = firstMatch(fromDay, from, end)) {
          return sys_seconds{seconds{*found - offset}};
        }
      }
      if (period.end == sys_seconds::max() ||
          period.end.time_since_epoch().count() + kWestmostOffset >= windowEnd) {
        return std::nullopt;
      }
      at = period.end;
    }
  }

 private:
  static bool has(std::uint64_t set, int value) { return (set >> value) & 1; }

  // A schedule with an empty value set matches no second at all.
  bool canMatch() const {
    const bool someDay = bothDayFieldsMustMatch_ ? (daysOfMonth_ != 0 && daysOfWeek_ != 0)
                                                 : (daysOfMonth_ != 0 || daysOfWeek_ != 0);
    return seconds_ != 0 && minutes_ != 0 && hours_ != 0 && months_ != 0 && someDay;
  }

  // The local second at which the period ends; the last period runs on for ever.
  static std::int64_t localEndOf(const time::OffsetPeriod& period) {
    if (period.end == sys_seconds::max()) return kNoLocalEnd;
    return period.end.time_since_epoch().count() + period.offset.count();
  }

  // The days of the month of `day` that pass the day rule, as bits 1..31 (the month's end not applied).
  std::uint64_t matchingDays(const LocalDay& day) const {
    const int firstWeekday = ((day.weekday - (day.day - 1)) % 7 + 7) % 7;
    // Bit i: the weekday of day i + 1 is in the set (the week's bits rotated to start at day 1's weekday).
    const std::uint64_t week = ((daysOfWeek_ >> firstWeekday) | (daysOfWeek_ << (7 - firstWeekday))) & 0x7F;
    const std::uint64_t byWeekday = (week | week << 7 | week << 14 | week << 21 | week << 28) << 1;
    return bothDayFieldsMustMatch_ ? (daysOfMonth_ & byWeekday) : (daysOfMonth_ | byWeekday);
  }

  bool dayMatches(const LocalDay& day) const {
    const bool byDay = has(daysOfMonth_, day.day);
    const bool byWeekday = has(daysOfWeek_, day.weekday);
    return bothDayFieldsMustMatch_ ? (byDay && byWeekday) : (byDay || byWeekday);
  }

  // The first day after `day` in its month that passes the day rule, else the first of the next month.
  LocalDay nextMatchingDayOrMonth(const LocalDay& day) const {
    const int monthLength = time::daysInMonth(day.year, day.month);
    const std::uint64_t later = matchingDays(day) & (~std::uint64_t{0} << (day.day + 1)) &
                                ((std::uint64_t{1} << (monthLength + 1)) - 1);
    if (later == 0) return day.firstOfNextMonth();
    return day.later(std::countr_zero(later) - day.day);
  }

  // The first day of the next month in the month set, in this year or a later one.
  LocalDay nextMatchingMonth(const LocalDay& day) const {
    const int month = lowestFrom(months_, day.month + 1, 13);
    if (month <= 12) return LocalDay::firstOfMonth(day.year, month);
    return LocalDay::firstOfMonth(day.year + 1, lowestFrom(months_, 1, 13));
  }

  // The first local second in [from, end) whose fields match, on a clock without gaps or repeats; `day` is
  // the day of `from`. Each field that does not match moves the time to the start of its next candidate
  // value, and the finer fields start again from their lowest.
  std::optional<std::int64_t> firstMatch(LocalDay day, std::int64_t from, std::int64_t end) const {
    std::int64_t secondOfDay = from - day.number * kSecondsPerDay;
    while (day.number * kSecondsPerDay + secondOfDay < end) {
      if (!has(months_, day.month)) {
        day = nextMatchingMonth(day);
        secondOfDay = 0;
        continue;
      }
      if (!dayMatches(day)) {
        day = nextMatchingDayOrMonth(day);
        secondOfDay = 0;
        continue;
      }
      const auto hour = static_cast<int>(secondOfDay / kSecondsPerHour);
      const int matchingHour = lowestFrom(hours_, hour, 24);
      if (matchingHour == 24) {
        day = day.next();
        secondOfDay = 0;
        continue;
      }
      const int minute = matchingHour == hour ? static_cast<int>(secondOfDay / 60 % 60) : 0;
      const int matchingMinute = lowestFrom(minutes_, minute, 60);
      if (matchingMinute == 60) {
        secondOfDay = (matchingHour + 1) * kSecondsPerHour;
        if (secondOfDay == kSecondsPerDay) {
          day = day.next();
          secondOfDay = 0;
        }
        continue;
      }
      const int second =
          matchingHour == hour && matchingMinute == minute ? static_cast<int>(secondOfDay % 60) : 0;
      const int matchingSecond = lowestFrom(seconds_, second, 60);
      if (matchingSecond == 60) {
        // The next minute: the minute's own test, or the hour's when it is the next hour.
        secondOfDay = matchingHour * kSecondsPerHour + (matchingMinute + 1) * 60;
        if (secondOfDay == kSecondsPerDay) {
          day = day.next();
          secondOfDay = 0;
        }
        continue;
      }
      const std::int64_t found =
          day.number * kSecondsPerDay + matchingHour * kSecondsPerHour + matchingMinute * 60 + matchingSecond;
      if (found >= end) return std::nullopt;
      return found;
    }
    return std::nullopt;
  }

  const std::uint64_t seconds_;
  const std::uint64_t minutes_;
  const std::uint64_t hours_;
  const std::uint64_t daysOfMonth_;
  const std::uint64_t months_;
  const std::uint64_t daysOfWeek_;
  const bool bothDayFieldsMustMatch_;
};

}  // namespace

ActivationSearch::ActivationSearch(const Schedule& schedule) : schedule_(schedule) {
  if (const auto* fields = std::get_if<FieldSchedule>(&schedule)) periods_.emplace(*fields->zone);
}

std::optional<sys_seconds> ActivationSearch::next(platform::WallTime reference) {
  const sys_seconds wholeSecond = std::chrono::floor<seconds>(reference);
  if (!periods_) {
    const auto& constant = std::get<ConstantDelaySchedule>(schedule_);
    if (!constant.onEpochMultiples) return wholeSecond + constant.delay;
    // The multiples at or before the reference's whole second, counted downwards before 1970 as well.
    const std::int64_t since = wholeSecond.time_since_epoch().count();
    const std::int64_t delay = constant.delay.count();
    const std::int64_t passed = since / delay - (since % delay < 0 ? 1 : 0);
    return sys_seconds{seconds{(passed + 1) * delay}};
  }
  return Search(std::get<FieldSchedule>(schedule_)).run(wholeSecond + seconds{1}, *periods_);
}

std::optional<sys_seconds> nextActivation(const Schedule& schedule, platform::WallTime reference) {
  return ActivationSearch(schedule).next(reference);
}

}  // namespace tarnwick::schedule
