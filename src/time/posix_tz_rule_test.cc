#include "time/posix_tz_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "testing/civil_time_testing.h"

namespace tarnwick::time {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

using testing::utc;

TEST(PosixTzRule, SwitchDaysTimesAndOffsets) {
  const struct {
    const char* rule;
    sys_seconds at;
    int offset;  // seconds east of UTC
    std::optional<sys_seconds> begin;
    std::optional<sys_seconds> end;
  } cases[] = {
      // Second Sunday of March at 02:00 standard time, first Sunday of November at 02:00 daylight time.
      {"EST5EDT,M3.2.0,M11.1.0", utc(2024, 7, 1), -14400, utc(2024, 3, 10, 7), utc(2024, 11, 3, 6)},
      {"EST5EDT,M3.2.0,M11.1.0", utc(2024, 12, 1), -18000, utc(2024, 11, 3, 6), utc(2025, 3, 9, 7)},
      {"EST5EDT,M3.2.0,M11.1.0", utc(2024, 3, 10, 7) - seconds{1}, -18000, utc(2023, 11, 5, 6),
       utc(2024, 3, 10, 7)},
      // Week 5 is the last such weekday; the end time is given in daylight time.
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2025, 6, 1), 7200, utc(2025, 3, 30, 1), utc(2025, 10, 26, 1)},
      // The southern summer spans the new year.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2025, 1, 1), 39600, utc(2024, 10, 5, 16), utc(2025, 4, 5, 16)},
      // Daylight saving in winter, one hour behind standard time.
      {"IST-1GMT0,M10.5.0,M3.5.0/1", utc(2025, 1, 1), 0, utc(2024, 10, 27, 1), utc(2025, 3, 30, 1)},
      // Quoted names, minutes, Julian days without 29 February (J60 is 1 March) and hour 24.
      {"<+0330>-3:30<+0430>,J60/0,J264/24", utc(2024, 6, 1), 16200, utc(2024, 2, 29, 20, 30),
       utc(2024, 9, 21, 19, 30)},
      // Zero-based days that count 29 February (day 59 of 2024 is 29 February).
      {"STD-2DST,59/0,300", utc(2024, 3, 1), 10800, utc(2024, 2, 28, 22), utc(2024, 10, 26, 23)},
      // Negative switch times: -1 is 23:00 of the Saturday before the last Sunday.
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", utc(2025, 6, 1), -3600, utc(2025, 3, 30, 1), utc(2025, 10, 26, 1)},
      // Hours beyond 24: 02:00 on the second day after the day named.
      {"STD0DST,M3.1.0/50,M10.1.0/50", utc(2025, 6, 1), 3600, utc(2025, 3, 4, 2), utc(2025, 10, 7, 1)},
      // No daylight saving; daylight saving all year (the end lands on the next year's start).
      {"<+05>-5", utc(2025, 6, 1), 18000, std::nullopt, std::nullopt},
      {"EST5EDT,0/0,J365/25", utc(2025, 6, 1), -14400, std::nullopt, std::nullopt},
      {"EST5EDT,0/0,J365/25", utc(2025, 1, 1), -14400, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const auto rule = PosixTzRule::parse(c.rule);
    ASSERT_TRUE(rule.has_value());
    const PosixTzRule::Span span = rule->spanAt(c.at);
    EXPECT_EQ(span.offset, seconds{c.offset});
    EXPECT_EQ(span.begin, c.begin);
    EXPECT_EQ(span.end, c.end);
  }
}

TEST(PosixTzRule, RefusesWhatItCannotRead) {
  for (const char* text :
       {"", "EST", "ES5", "EST+", "EST5EDT", "EST5EDT,M3.2.0", "EST5EDT,M3.2.0,M11.1.0,",
        "EST5EDT,M13.2.0,M11.1.0", "EST5EDT,M3.6.0,M11.1.0", "EST5EDT,M3.2.7,M11.1.0", "EST5EDT,J0,J100",
        "EST5EDT,366,100", "EST25", "EST5:60", "<+05", "<>5", "EST5EDT,M3.2.0/168,M11.1.0",
        "EST5 EDT,M3.2.0,M11.1.0", "EST5EDT,M3.2.0,M11.1.0x"}) {
    EXPECT_FALSE(PosixTzRule::parse(text).has_value()) << text;
  }
}

// Far from the epoch the rule still answers, and never with arithmetic that overflows.
TEST(PosixTzRule, AnswersAtTheEndsOfTime) {
  const auto rule = PosixTzRule::parse("CET-1CEST,M3.5.0,M10.5.0/3");
  ASSERT_TRUE(rule.has_value());
  for (const sys_seconds at : {sys_seconds::min(), sys_seconds::max(), utc(-5000, 7, 1), utc(2400, 7, 1)}) {
    const PosixTzRule::Span span = rule->spanAt(at);
    EXPECT_TRUE(span.offset == seconds{3600} || span.offset == seconds{7200});
    EXPECT_LE(span.begin.value_or(at), at);
    if (span.end) {
      EXPECT_GT(*span.end, at);
    }
  }
  EXPECT_EQ(rule->spanAt(utc(2400, 7, 1)).offset, seconds{7200});
  EXPECT_EQ(rule->spanAt(utc(2400, 7, 1)).end, utc(2400, 10, 29, 1));
}

}  // namespace
}  // namespace tarnwick::time
