#pragma once
// Reads instants as wall-clock fields of one zone and turns wall-clock fields back into instants. It keeps
// the offset period of the last instant it looked at, so that a search stepping through time pays for a
// zone database search only when it crosses an offset change.

#include <chrono>
#include <cstdint>

#include "platform/time_zone.h"

namespace tarnwick::schedule {

struct WallFields {
  int year = 1970;
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 4;  // 0 = Sunday
};

class ZoneReader {
 public:
  explicit ZoneReader(const platform::TimeZone& zone) : zone_(zone) {}

  // The offset period that holds the instant.
  const platform::OffsetPeriod& periodAt(std::chrono::sys_seconds instant);

  WallFields fieldsAt(std::chrono::sys_seconds instant);

  // The instant of the given wall-clock fields. Month and day may run past their ends (month 13, 31 April)
  // and are carried into the next year or month first. Read the fields as if they were UTC, giving U; take
  // the offset in force at U; if U minus that offset falls outside that offset's period, take the offset in
  // force at U minus that offset instead; the instant is U minus the offset taken. So a time inside a gap
  // lands on one side of it, and a repeated time takes one of its two passes.
  std::chrono::sys_seconds instantOf(int year, int month, int day, int hour, int minute, int second);

 private:
  const platform::TimeZone& zone_;
  platform::OffsetPeriod period_{std::chrono::seconds{0}, std::chrono::sys_seconds{std::chrono::seconds{1}},
                                 std::chrono::sys_seconds{std::chrono::seconds{0}}};  // empty until first use
};

}  // namespace tarnwick::schedule
