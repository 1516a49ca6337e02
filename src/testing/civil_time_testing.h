#pragma once
// Instants written as the UTC date and time they are, for the tests of dates, rules and zones.

#include <chrono>
#include <cstdint>

#include "time/civil_date.h"

namespace tarnwick::testing {

inline std::chrono::sys_seconds utc(std::int64_t year, int month, int day, int hour = 0, int minute = 0,
                                    int second = 0) {
  return std::chrono::sys_seconds{std::chrono::seconds{time::daysFromCivil(year, month, day) * 86'400 +
                                                       hour * 3600 + minute * 60 + second}};
}

}  // namespace tarnwick::testing
