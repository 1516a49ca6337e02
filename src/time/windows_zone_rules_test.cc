#include "time/windows_zone_rules.h"

#include <gtest/gtest.h>

#include "testing/civil_time_testing.h"
#include "time/tzif.h"

namespace tarnwick::time {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

using testing::utc;

// Central Europe as Windows states it: one hour east, daylight time from the last Sunday of March at 02:00
// to the last Sunday of October at 03:00.
WindowsYearRules centralEurope(std::int64_t year) {
  return {year, -60, 0, -60, {10, 5, 0, 3, 0, 0}, {3, 5, 0, 2, 0, 0}};
}

TEST(WindowsZoneRules, YearsBecomeTransitionsAndTheLastYearTheRule) {
  // A year without daylight saving, then two with it.
  WindowsYearRules plain = centralEurope(2022);
  plain.toDaylight = {};
  plain.toStandard = {};
  const auto data = parseTzif(tzifFromWindowsRules({plain, centralEurope(2023), centralEurope(2024)}));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->offsetBefore, seconds{3600});
  EXPECT_EQ(data->transitions, (std::vector<sys_seconds>{utc(2023, 3, 26, 1), utc(2023, 10, 29, 1),
                                                         utc(2024, 3, 31, 1), utc(2024, 10, 27, 1)}));
  EXPECT_EQ(data->offsetsAfter,
            (std::vector<seconds>{seconds{7200}, seconds{3600}, seconds{7200}, seconds{3600}}));
  ASSERT_TRUE(data->rule.has_value());
  const PosixTzRule::Span summer = data->rule->spanAt(utc(2030, 7, 1));
  EXPECT_EQ(summer.offset, seconds{7200});
  EXPECT_EQ(summer.begin, utc(2030, 3, 31, 1));
  EXPECT_EQ(summer.end, utc(2030, 10, 27, 1));
}

TEST(WindowsZoneRules, SouthernSummersFractionalOffsetsAndFixedZones) {
  // Adelaide: nine and a half hours east, daylight time from the first Sunday of October to the first
  // Sunday of April.
  const WindowsYearRules adelaide{2024, -570, 0, -60, {4, 1, 0, 3, 0, 0}, {10, 1, 0, 2, 0, 0}};
  const auto south = parseTzif(tzifFromWindowsRules({adelaide}));
  ASSERT_TRUE(south.has_value());
  EXPECT_EQ(south->rule->spanAt(utc(2026, 1, 1)).offset, seconds{37800});
  EXPECT_EQ(south->rule->spanAt(utc(2026, 6, 1)).offset, seconds{34200});
  EXPECT_EQ(south->rule->spanAt(utc(2026, 6, 1)).begin, utc(2026, 4, 4, 16, 30));

  const WindowsYearRules india{2024, -330, 0, 0, {}, {}};
  const auto fixed = parseTzif(tzifFromWindowsRules({india}));
  ASSERT_TRUE(fixed.has_value());
  EXPECT_TRUE(fixed->transitions.empty());
  EXPECT_EQ(fixed->rule->spanAt(utc(2100, 1, 1)).offset, seconds{19800});
  EXPECT_FALSE(fixed->rule->spanAt(utc(2100, 1, 1)).end.has_value());
}

}  // namespace
}  // namespace tarnwick::time
