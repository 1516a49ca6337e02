// The search for the next activation time. It walks from the reference through months, days, hours,
// minutes and seconds in the schedule's zone; whenever a field moves on, the finer fields start again from
// their lowest value. Each walk may move over many values at once, but only where the zone's offset stays
// the same across the whole move, so the result is always the one that single steps would reach.

#include <bit>
#include <cstdint>

#include "schedule/schedule.h"
#include "schedule/zone_reader.h"

namespace tarnwick::schedule {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

constexpr std::int64_t kSecondsPerHour = 3600;
constexpr std::int64_t kSecondsPerDay = 86'400;

// The number of steps from `current` to the next value after it that is in `set`, or to the field's wrap to
// zero at `period`, whichever comes first. `set` holds bit N for value N.
int stepsToNext(std::uint64_t set, int current, int period) {
  const std::uint64_t above = set & (~std::uint64_t{0} << (current + 1)) & ((std::uint64_t{1} << period) - 1);
  if (above == 0) return period - current;
  return std::countr_zero(above) - current;
}

class Search {
 public:
  Search(const FieldSchedule& schedule, ZoneReader& reader)
      : reader_(reader),
        seconds_(schedule.seconds.to_ullong()),
        minutes_(schedule.minutes.to_ullong()),
        hours_(schedule.hours.to_ullong()),
        daysOfMonth_(schedule.daysOfMonth.to_ullong()),
        months_(schedule.months.to_ullong()),
        daysOfWeek_(schedule.daysOfWeek.to_ullong()),
        bothDayFieldsMustMatch_(schedule.dayOfMonthStar || schedule.dayOfWeekStar) {}

  std::optional<sys_seconds> run(sys_seconds start) {
    moveTo(start);
    const int limitYear = fields_.year + 5;
    for (;;) {
      if (fields_.year > limitYear) return std::nullopt;
      if (!findMonth() || !findDay() || !findHour() || !findMinute() || !findSecond()) continue;
      return instant_;
    }
  }

 private:
  static bool has(std::uint64_t set, int value) { return (set >> value) & 1; }

  void moveTo(sys_seconds instant) {
    instant_ = instant;
    fields_ = reader_.fieldsAt(instant);
  }

  void moveToFields(int year, int month, int day, int hour, int minute, int second) {
    const WallInstant located = reader_.locate(year, month, day, hour, minute, second);
    instant_ = located.instant;
    fields_ = located.fields;
  }

  // How many of `wanted` steps of `unit` seconds can be taken at once: all of them when the offset stays the
  // same up to the last one, else as many as stay inside the current offset period (at least one). Within
  // one offset no wall-clock value is skipped or repeated, so the steps taken at once are exactly the
  // single steps, none of which would have stopped the search.
  int stepsWithinOffset(int wanted, std::int64_t unit) {
    const sys_seconds end = reader_.periodAt(instant_).end;
    if (instant_ + seconds{wanted * unit} < end) return wanted;
    const std::int64_t room = (end - instant_).count() - 1;
    return room >= unit ? static_cast<int>(room / unit) : 1;
  }

  // The days of the current month that pass the day rule, as bits 1..31.
  std::uint64_t matchingDays() const {
    const int firstWeekday = ((fields_.weekday - (fields_.day - 1)) % 7 + 7) % 7;
    // Bit i: the weekday of day i + 1 is in the set (the week's bits rotated to start at day 1's weekday).
    const std::uint64_t week = ((daysOfWeek_ >> firstWeekday) | (daysOfWeek_ << (7 - firstWeekday))) & 0x7F;
    const std::uint64_t byWeekday = (week | week << 7 | week << 14 | week << 21 | week << 28) << 1;
    return bothDayFieldsMustMatch_ ? (daysOfMonth_ & byWeekday) : (daysOfMonth_ | byWeekday);
  }

  bool dayMatches() const {
    const bool byDay = has(daysOfMonth_, fields_.day);
    const bool byWeekday = has(daysOfWeek_, fields_.weekday);
    return bothDayFieldsMustMatch_ ? (byDay && byWeekday) : (byDay || byWeekday);
  }

  // Each find* returns false when its field wrapped to zero and the search must start again from the year.
  bool findMonth() {
    while (!has(months_, fields_.month)) {
      if (!moved_) {
        moved_ = true;
        moveToFields(fields_.year, fields_.month, 1, 0, 0, 0);
      }
      moveToFields(fields_.year, fields_.month + 1, fields_.day, fields_.hour, fields_.minute,
                   fields_.second);
      if (fields_.month == 1) return false;
    }
    return true;
  }

  bool findDay() {
    while (!dayMatches()) {
      if (!moved_) {
        moved_ = true;
        moveToFields(fields_.year, fields_.month, fields_.day, 0, 0, 0);
      }
      // At midnight a day's step lands on the next midnight unless an offset change lies on the way, so
      // days that cannot match are passed over at once; another hour takes one step and its correction.
      const int monthLength = daysInMonth(fields_.year, fields_.month);
      const std::uint64_t later = matchingDays() & (~std::uint64_t{0} << (fields_.day + 1)) &
                                  ((std::uint64_t{1} << (monthLength + 1)) - 1);
      const int wanted = later == 0 ? monthLength + 1 - fields_.day : std::countr_zero(later) - fields_.day;
      const int days = fields_.hour == 0 ? stepsWithinOffset(wanted, kSecondsPerDay) : 1;
      const sys_seconds before = instant_;
      const int monthBefore = fields_.month;
      moveToFields(fields_.year, fields_.month, fields_.day + days, fields_.hour, fields_.minute,
                   fields_.second);
      // A zone that skips a whole calendar day (as Samoa did at the end of 2011) sends the step back to
      // where it began, and the search would go round for ever: take a day of elapsed time instead.
      if (instant_ <= before) moveTo(before + seconds{kSecondsPerDay});
      // An offset change around midnight leaves the step short of or past midnight: go to the nearer one.
      if (fields_.hour != 0) {
        const int hours = fields_.hour > 12 ? 24 - fields_.hour : -fields_.hour;
        moveTo(instant_ + seconds{hours * kSecondsPerHour});
      }
      // A step that ends in another month, also one that passed the 1st in a gap at midnight and was
      // corrected forward to the 2nd, sends the search back to the month test.
      if (fields_.day == 1 || fields_.month != monthBefore) return false;
    }
    return true;
  }

  bool findHour() {
    while (!has(hours_, fields_.hour)) {
      if (!moved_) {
        moved_ = true;
        moveToFields(fields_.year, fields_.month, fields_.day, fields_.hour, 0, 0);
      }
      // Hours are steps of elapsed time.
      const int wanted = stepsToNext(hours_, fields_.hour, 24);
      const int hours = stepsWithinOffset(wanted, kSecondsPerHour);
      const int dayBefore = fields_.day;
      moveTo(instant_ + seconds{hours * kSecondsPerHour});
      // Likewise an hour step into another day, which a gap at midnight makes without passing hour 0.
      if (fields_.hour == 0 || fields_.day != dayBefore) return false;
    }
    return true;
  }

  bool findMinute() {
    while (!has(minutes_, fields_.minute)) {
      if (!moved_) {
        moved_ = true;
        moveTo(instant_ - seconds{fields_.second});
      }
      const int wanted = stepsToNext(minutes_, fields_.minute, 60);
      const int minutes = stepsWithinOffset(wanted, 60);
      moveTo(instant_ + seconds{minutes * 60});
      if (fields_.minute == 0) return false;
    }
    return true;
  }

  bool findSecond() {
    while (!has(seconds_, fields_.second)) {
      moved_ = true;  // the instant is already a whole second
      const int wanted = stepsToNext(seconds_, fields_.second, 60);
      const int steps = stepsWithinOffset(wanted, 1);
      moveTo(instant_ + seconds{steps});
      if (fields_.second == 0) return false;
    }
    return true;
  }

  ZoneReader& reader_;
  const std::uint64_t seconds_;
  const std::uint64_t minutes_;
  const std::uint64_t hours_;
  const std::uint64_t daysOfMonth_;
  const std::uint64_t months_;
  const std::uint64_t daysOfWeek_;
  const bool bothDayFieldsMustMatch_;
  bool moved_ = false;
  sys_seconds instant_;
  WallFields fields_;
};

}  // namespace

ActivationSearch::ActivationSearch(const Schedule& schedule) : schedule_(schedule) {
  if (const auto* fields = std::get_if<FieldSchedule>(&schedule)) reader_.emplace(*fields->zone);
}

std::optional<sys_seconds> ActivationSearch::next(platform::WallTime reference) {
  const sys_seconds wholeSecond = std::chrono::floor<seconds>(reference);
  if (!reader_) return wholeSecond + std::get<ConstantDelaySchedule>(schedule_).delay;
  return Search(std::get<FieldSchedule>(schedule_), *reader_).run(wholeSecond + seconds{1});
}

std::optional<sys_seconds> nextActivation(const Schedule& schedule, platform::WallTime reference) {
  return ActivationSearch(schedule).next(reference);
}

}  // namespace tarnwick::schedule
