#pragma once
// A zone made from the rules Windows keeps for a time zone key, year by year, for the keys that CLDR gives
// no IANA name. The rules are written as a compiled zone file, so that the one reader serves them too.

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::time {

// A yearly switch as Windows states it: in month `month`, the `week`-th (5: the last) weekday `weekday`
// (0 = Sunday), at the given local time. A month of 0 means the year has no switches.
struct WindowsSwitch {
  int month = 0;
  int week = 0;
  int weekday = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// One year's rules: offsets in minutes west of UTC, as Windows keeps them (standard time is bias +
// standardBias, daylight time bias + daylightBias).
struct WindowsYearRules {
  std::int64_t year = 0;
  int bias = 0;
  int standardBias = 0;
  int daylightBias = 0;
  WindowsSwitch toStandard;  // given in daylight time
  WindowsSwitch toDaylight;  // given in standard time
};

// The compiled zone file (TZif version 2) of the years' rules, given in ascending order: a transition at
// every switch and change of offset, and the last year's rules as the rule for all later time.
std::string tzifFromWindowsRules(const std::vector<WindowsYearRules>& years);

}  // namespace tarnwick::time
