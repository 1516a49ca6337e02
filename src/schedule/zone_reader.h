#pragma once
// Reads instants as wall-clock fields of one zone and turns wall-clock fields back into instants (a time
// given on the command line, for one). It keeps the offset period of the last instant it looked at, so that
// reading many instants close together asks the zone database only when they cross an offset change. One
// reader serves one thread.

#include <chrono>
#include <cstdint>

#include "time/cached_offset_period.h"
#include "time/civil_date.h"
#include "time/time_zone.h"

namespace tarnwick::schedule {

using WallFields = time::BasicCivilTime<int>;

using time::daysInMonth;

// An instant together with its wall-clock fields.
struct WallInstant {
  std::chrono::sys_seconds instant;
  WallFields fields;
};

class ZoneReader {
 public:
  explicit ZoneReader(const time::TimeZone& zone) : periods_(zone) {}

  // The offset period that holds the instant.
  const time::OffsetPeriod& periodAt(std::chrono::sys_seconds instant) { return periods_.periodAt(instant); }

  WallFields fieldsAt(std::chrono::sys_seconds instant) {
    const std::int64_t local = (instant + periodAt(instant).offset).time_since_epoch().count();
    const std::int64_t dayNumber = time::floorDivide(local, kSecondsPerDay);
    if (dayNumber != dayNumber_) rememberDay(dayNumber);
    WallFields fields = date_;
    const auto secondOfDay = static_cast<std::uint32_t>(local - dayNumber * kSecondsPerDay);
    fields.hour = static_cast<int>(secondOfDay / 3600);
    fields.minute = static_cast<int>(secondOfDay / 60 % 60);
    fields.second = static_cast<int>(secondOfDay % 60);
    return fields;
  }

  // The instant of the given wall-clock fields, with the fields the zone shows at that instant. Month and
  // day may run past their ends (month 13, 31 April) and are carried into the next year or month first.
  // Read the fields as if they were UTC, giving U; take the offset in force at U; if U minus that offset
  // falls outside that offset's period, take the offset in force at U minus that offset instead; the
  // instant is U minus the offset taken. So a time inside a gap lands on one side of it (and shows other
  // fields than those asked for), and a repeated time takes one of its two passes.
  WallInstant locate(int year, int month, int day, int hour, int minute, int second);

 private:
  static constexpr std::int64_t kSecondsPerDay = 86'400;

  void rememberDay(std::int64_t dayNumber);
  void rememberDay(std::int64_t dayNumber, int year, int month, int day);

  time::CachedOffsetPeriod periods_;
  // The calendar date of the last day number read, since a search reads many instants of one day.
  std::int64_t dayNumber_ = 0;
  WallFields date_;
};

}  // namespace tarnwick::schedule
