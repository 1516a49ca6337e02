/*
 * Checks the writers by comparing whole texts with the expected ones listed in tables. The helpers
 * run a writer on a local buffer of kTimeTextCapacity characters and build a string from the
 * buffer's start and the returned end, so a wrong end shows up as missing or extra characters.
 * Dates given by their fields are turned into counts by the std::chrono calendar, so these inputs
 * do not rest on the date arithmetic under test.
 */
#include "time/time_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::time {
namespace {

using namespace std::chrono;

sys_seconds utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0, int second = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{hour} + minutes{minute} + seconds{second};
}

// The same count of seconds, read on a local clock: no offset is applied, so the fields given are
// the fields expected back.
local_seconds local(int y, unsigned m, unsigned d, int hour = 0, int minute = 0, int second = 0) {
  return local_seconds{utc(y, m, d, hour, minute, second).time_since_epoch()};
}

std::string dateTime(local_seconds time) {
  char text[kTimeTextCapacity];
  // The two pointers select the string's range constructor, which copies the characters before the
  // buffer goes out of scope and needs no terminating zero.
  return {text, writeDateTime(text, time)};
}

std::string zoned(sys_seconds instant, seconds offset) {
  char text[kTimeTextCapacity];
  return {text, writeZonedDateTime(text, instant, offset)};
}

std::string converted(std::string_view conversions, local_seconds time) {
  const CivilTime civil = civilTimeOf(time);
  std::string result;
  for (char conversion : conversions) {
    char text[kTimeTextCapacity];
    result.append(text, writeTimeConversion(text, conversion, civil));
    // The bar follows an empty text too, so a conversion that writes nothing still leaves its
    // place visible.
    result += '|';
  }
  return result;
}

TEST(TimeTextTest, WritesDateAndTimeAtEveryFieldEnd) {
  struct Case {
    local_seconds time;
    const char* expected;
  };
  // A std::chrono year ends at 32767 either way, so the two farthest times are given as raw
  // counts. The lowest leaves a remainder of -55808 seconds, which becomes second 30592 of the
  // previous day, 08:29:52; the start of that day lies below the range of the count.
  const Case cases[] = {
      {local(1970, 1, 1), "1970-01-01 00:00:00"},
      {local(1969, 12, 31, 23, 59, 59), "1969-12-31 23:59:59"},  // the second before day 0
      {local(1999, 12, 31, 23, 59, 59), "1999-12-31 23:59:59"},
      {local(2000, 1, 1), "2000-01-01 00:00:00"},
      {local(2024, 2, 29, 12, 34, 56), "2024-02-29 12:34:56"},
      {local(2000, 2, 29, 23, 59, 59), "2000-02-29 23:59:59"},
      {local(2100, 2, 28, 23, 59, 59) + 1s, "2100-03-01 00:00:00"},  // no leap day in 2100
      {local(2024, 12, 31, 23, 59, 59), "2024-12-31 23:59:59"},
      {local(999, 12, 31, 23, 59, 59), "0999-12-31 23:59:59"},
      {local(1, 1, 1), "0001-01-01 00:00:00"},
      {local(0, 2, 29), "0000-02-29 00:00:00"},
      {local(-1, 12, 31, 23, 59, 59), "-0001-12-31 23:59:59"},
      {local(-12345, 6, 7, 8, 9, 10), "-12345-06-07 08:09:10"},
      {local(9999, 12, 31, 23, 59, 59), "9999-12-31 23:59:59"},
      {local(9999, 12, 31, 23, 59, 59) + 1s, "10000-01-01 00:00:00"},
      {local_seconds{seconds::max()}, "292277026596-12-04 15:30:07"},
      {local_seconds{seconds::min()}, "-292277022657-01-27 08:29:52"},
  };
  for (const Case& c : cases) EXPECT_EQ(dateTime(c.time), c.expected) << c.expected;
}

TEST(TimeTextTest, WritesZonedTimeWithTheOffsetsWholeMinutes) {
  struct Case {
    sys_seconds instant;
    seconds offset;
    const char* expected;
  };
  // The offset is added before the split into fields: one second before 1970 plus an offset of 1
  // second is count 0 and shows 1970, though the offset reads +0000. The rows near years 1000 and
  // 10000 check that the year's padding and width follow the moved time.
  const Case cases[] = {
      {utc(2024, 3, 4, 9, 5, 7), 0s, "2024-03-04 09:05:07 +0000"},
      {utc(2024, 3, 4, 18, 30), 5h + 30min, "2024-03-05 00:00:00 +0530"},
      {utc(2024, 1, 1, 2), -5h, "2023-12-31 21:00:00 -0500"},
      {utc(2024, 1, 15, 3), -(3h + 30min), "2024-01-14 23:30:00 -0330"},
      {utc(2024, 2, 28, 23), 14h, "2024-02-29 13:00:00 +1400"},
      {utc(2024, 3, 1, 11, 59, 59), -12h, "2024-02-29 23:59:59 -1200"},
      {utc(1969, 12, 31, 23, 59, 59), 1s, "1970-01-01 00:00:00 +0000"},
      // Offsets with seconds show their whole minutes; the sign stays, also when no whole minute does.
      {utc(1900, 1, 1), 5h + 21min + 10s, "1900-01-01 05:21:10 +0521"},
      {utc(1960, 1, 1), -(44min + 30s), "1959-12-31 23:15:30 -0044"},
      {utc(1900, 1, 1), -30s, "1899-12-31 23:59:30 -0000"},
      {utc(1900, 1, 1), 59s, "1900-01-01 00:00:59 +0000"},
      {utc(2024, 1, 1), 25h + 59min + 59s, "2024-01-02 01:59:59 +2559"},
      {utc(999, 12, 31, 23), 1h, "1000-01-01 00:00:00 +0100"},
      {utc(10000, 1, 1), -1h, "9999-12-31 23:00:00 -0100"},
  };
  for (const Case& c : cases) EXPECT_EQ(zoned(c.instant, c.offset), c.expected) << c.expected;
}

// The letters come from kTimeConversions itself, so adding, removing or moving one there changes
// each expected text here. The rows include Sunday as 7 and 0, midnight as 12 AM and single-digit
// days padded with a space. Year 12024 gives century 120, since two digits are only the least
// width.
TEST(TimeTextTest, WritesEveryConversionAtFieldEnds) {
  struct Case {
    local_seconds time;
    const char* expected;
  };
  // Each case lists, in this order: Y y C m d e j H I M S p F T D R b h B a A u w n t %.
  const Case cases[] = {
      {local(2024, 12, 31, 23, 59, 59),
       "2024|24|20|12|31|31|366|23|11|59|59|PM|2024-12-31|23:59:59|12/31/"
       "24|23:59|Dec|Dec|December|Tue|Tuesday|2|2|"
       "\n|\t|%|"},
      {local(2023, 1, 1, 0, 0, 0),
       "2023|23|20|01|01| "
       "1|001|00|12|00|00|AM|2023-01-01|00:00:00|01/01/23|00:00|Jan|Jan|January|Sun|Sunday|7|0|"
       "\n|\t|%|"},
      {local(2000, 2, 29, 12, 0, 0),
       "2000|00|20|02|29|29|060|12|12|00|00|PM|2000-02-29|12:00:00|02/29/"
       "00|12:00|Feb|Feb|February|Tue|Tuesday|2|2|"
       "\n|\t|%|"},
      {local(1969, 12, 31, 11, 59, 59),
       "1969|69|19|12|31|31|365|11|11|59|59|AM|1969-12-31|11:59:59|12/31/"
       "69|11:59|Dec|Dec|December|Wed|Wednesday|3|"
       "3|\n|\t|%|"},
      {local(987, 9, 6, 1, 2, 3),
       "0987|87|09|09|06| "
       "6|249|01|01|02|03|AM|0987-09-06|01:02:03|09/06/87|01:02|Sep|Sep|September|Thu|Thursday|4|"
       "4|\n|\t|%|"},
      {local(-1, 3, 5),
       "-0001|99|-01|03|05| "
       "5|064|00|12|00|00|AM|-0001-03-05|00:00:00|03/05/99|00:00|Mar|Mar|March|Fri|Friday|5|5|"
       "\n|\t|%|"},
      {local(12024, 7, 4, 18, 30, 0),
       "12024|24|120|07|04| "
       "4|186|18|06|30|00|PM|12024-07-04|18:30:00|07/04/24|18:30|Jul|Jul|July|Thu|Thursday|4|4|"
       "\n|\t|%|"},
  };
  for (const Case& c : cases) EXPECT_EQ(converted(kTimeConversions, c.time), c.expected) << c.expected;
  // Neither letter is in kTimeConversions, so both writes are empty and only the bars remain.
  EXPECT_EQ(converted("Qz", local(2024, 1, 1)), "||");
}

}  // namespace
}  // namespace tarnwick::time
