#include "schedule/zone_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/zone_database.h"

namespace tarnwick::schedule {
namespace {

using std::chrono::sys_days;
using std::chrono::sys_seconds;
using namespace std::chrono_literals;

const time::TimeZone& zoneNamed(const char* name) {
  const time::TimeZone* zone = platform::findIanaZone(name);
  if (zone == nullptr) throw std::runtime_error(std::string("zone missing from the database: ") + name);
  return *zone;
}

sys_seconds utc(int year, unsigned month, unsigned day, int hour, int minute, int second = 0) {
  return sys_days{std::chrono::year{year} / month / day} + std::chrono::hours{hour} +
         std::chrono::minutes{minute} + std::chrono::seconds{second};
}

// Wall-clock times inside gaps and repeats, in zones west and east of UTC and with a 30-minute change. A time
// in a gap lands on one side of it; a repeated time takes one of its passes; either way by the one rule.
TEST(ZoneReader, TurnsWallClockFieldsIntoInstants) {
  const struct {
    const char* zone;
    int year, month, day, hour, minute;
    sys_seconds instant;
  } cases[] = {
      {"America/New_York", 2024, 1, 15, 9, 0, utc(2024, 1, 15, 14, 0)},
      {"America/New_York", 2024, 7, 15, 9, 0, utc(2024, 7, 15, 13, 0)},
      {"America/New_York", 2024, 3, 10, 2, 30, utc(2024, 3, 10, 6, 30)},      // gap: 01:30 EST
      {"America/New_York", 2024, 3, 10, 3, 0, utc(2024, 3, 10, 7, 0)},        // just after the gap
      {"America/New_York", 2024, 11, 3, 1, 30, utc(2024, 11, 3, 5, 30)},      // repeat: first pass (EDT)
      {"Europe/Berlin", 2024, 3, 31, 2, 30, utc(2024, 3, 31, 1, 30)},         // gap: 03:30 CEST
      {"Europe/Berlin", 2024, 10, 27, 2, 30, utc(2024, 10, 27, 1, 30)},       // repeat: second pass (CET)
      {"Australia/Lord_Howe", 2024, 10, 6, 2, 15, utc(2024, 10, 5, 15, 45)},  // gap 02:00-02:30: 02:45
      {"Australia/Lord_Howe", 2024, 4, 7, 1, 45, utc(2024, 4, 6, 15, 15)},    // repeat: second pass (+10:30)
      {"Asia/Kathmandu", 2024, 6, 1, 0, 0, utc(2024, 5, 31, 18, 15)},
      // Month and day overflow is carried first: 31 April is 1 May, month 13 is January of the next year.
      {"Europe/Berlin", 2024, 4, 31, 0, 0, utc(2024, 4, 30, 22, 0)},
      {"Europe/Berlin", 2024, 13, 1, 0, 0, utc(2024, 12, 31, 23, 0)},
      {"Europe/Berlin", 2024, 2, 30, 12, 0, utc(2024, 3, 1, 11, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day) + " " + std::to_string(c.hour) + ":" + std::to_string(c.minute));
    ZoneReader reader(zoneNamed(c.zone));
    const WallInstant located = reader.locate(c.year, c.month, c.day, c.hour, c.minute, 0);
    EXPECT_EQ(located.instant, c.instant);
    // The fields that come back are those the zone shows at the instant, also where they differ from the
    // ones asked for (a gap, a carried month or day).
    const WallFields shown = ZoneReader(zoneNamed(c.zone)).fieldsAt(c.instant);
    EXPECT_EQ(located.fields.year, shown.year);
    EXPECT_EQ(located.fields.month, shown.month);
    EXPECT_EQ(located.fields.day, shown.day);
    EXPECT_EQ(located.fields.hour, shown.hour);
    EXPECT_EQ(located.fields.minute, shown.minute);
    EXPECT_EQ(located.fields.weekday, shown.weekday);
  }
}

TEST(ZoneReader, ReadsWallClockFieldsAndWeekdays) {
  ZoneReader berlin(zoneNamed("Europe/Berlin"));
  const WallFields summer = berlin.fieldsAt(utc(2024, 7, 31, 22, 30, 15));
  EXPECT_EQ(summer.year, 2024);
  EXPECT_EQ(summer.month, 8);
  EXPECT_EQ(summer.day, 1);
  EXPECT_EQ(summer.hour, 0);
  EXPECT_EQ(summer.minute, 30);
  EXPECT_EQ(summer.second, 15);
  EXPECT_EQ(summer.weekday, 4);  // Thursday

  ZoneReader newYork(zoneNamed("America/New_York"));
  const WallFields newYearsEve = newYork.fieldsAt(utc(2025, 1, 1, 3, 0));
  EXPECT_EQ(newYearsEve.year, 2024);
  EXPECT_EQ(newYearsEve.month, 12);
  EXPECT_EQ(newYearsEve.day, 31);
  EXPECT_EQ(newYearsEve.hour, 22);
  EXPECT_EQ(newYearsEve.weekday, 2);  // Tuesday

  // Before 1970 the day count is negative; weekdays must still come out right.
  ZoneReader utcReader(time::utcZone());
  EXPECT_EQ(utcReader.fieldsAt(utc(1969, 12, 28, 0, 0)).weekday, 0);
  EXPECT_EQ(utcReader.fieldsAt(utc(1969, 12, 27, 23, 59, 59)).weekday, 6);
  EXPECT_EQ(utcReader.fieldsAt(utc(1969, 12, 27, 23, 59, 59)).second, 59);
}

}  // namespace
}  // namespace tarnwick::schedule
