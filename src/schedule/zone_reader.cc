#include "schedule/zone_reader.h"

namespace tarnwick::schedule {
namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

constexpr std::int64_t kSecondsPerDay = 86'400;

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

}  // namespace

const platform::OffsetPeriod& ZoneReader::periodAt(sys_seconds instant) {
  if (instant < period_.begin || instant >= period_.end) period_ = zone_.periodAt(instant);
  return period_;
}

WallFields ZoneReader::fieldsAt(sys_seconds instant) {
  const std::int64_t local = (instant + periodAt(instant).offset).time_since_epoch().count();
  const std::int64_t dayNumber = floorDivide(local, kSecondsPerDay);
  const std::int64_t secondOfDay = local - dayNumber * kSecondsPerDay;
  const std::chrono::year_month_day date{sys_days{days{dayNumber}}};
  WallFields fields;
  fields.year = static_cast<int>(date.year());
  fields.month = static_cast<int>(static_cast<unsigned>(date.month()));
  fields.day = static_cast<int>(static_cast<unsigned>(date.day()));
  fields.hour = static_cast<int>(secondOfDay / 3600);
  fields.minute = static_cast<int>(secondOfDay / 60 % 60);
  fields.second = static_cast<int>(secondOfDay % 60);
  // Day 0 of the count, 1 January 1970, was a Thursday.
  fields.weekday = static_cast<int>(dayNumber - floorDivide(dayNumber + 4, 7) * 7 + 4);
  return fields;
}

sys_seconds ZoneReader::instantOf(int year, int month, int day, int hour, int minute, int second) {
  const int monthIndex = month - 1;
  const int carriedYears = static_cast<int>(floorDivide(monthIndex, 12));
  const std::chrono::year_month_day firstOfMonth{std::chrono::year{year + carriedYears},
                                                 std::chrono::month{static_cast<unsigned>(monthIndex - carriedYears * 12 + 1)},
                                                 std::chrono::day{1}};
  const sys_days date = sys_days{firstOfMonth} + days{day - 1};
  const sys_seconds asIfUtc = date + seconds{std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second};

  const platform::OffsetPeriod first = periodAt(asIfUtc);
  const sys_seconds candidate = asIfUtc - first.offset;
  if (candidate >= first.begin && candidate < first.end) return candidate;
  return asIfUtc - periodAt(candidate).offset;
}

}  // namespace tarnwick::schedule
