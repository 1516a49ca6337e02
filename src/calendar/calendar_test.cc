/*
 * Tests the command line parser, the reading of FROM, the format of an activation line and the
 * listing of activation times. Most tests walk a table of inputs with expected results, and report
 * the input with a failure so that the case can be told from the log. Expected instants are built
 * by utc() from UTC calendar fields, so they do not pass through the zone code being tested. Tests
 * that need a real zone look it up through zoneNamed, while parse and listing fix the zone to UTC.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calendar/activation_list.h"
#include "calendar/calendar_options.h"
#include "platform/zone_database.h"

namespace tarnwick::calendar {
namespace {

using namespace std::chrono_literals;
using platform::WallTime;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

// An unknown name is recorded as a failure and UTC stands in, so that the caller still gets a
// valid reference. EXPECT is used because GoogleTest's ASSERT macros work only in functions
// returning void.
const time::TimeZone& zoneNamed(std::string_view name) {
  const time::TimeZone* zone = platform::findIanaZone(name);
  EXPECT_NE(zone, nullptr) << name;
  return zone != nullptr ? *zone : time::utcZone();
}

// The date becomes a day count and the time of day is added as durations, so no time zone takes
// part.
sys_seconds utc(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0) {
  return sys_days{std::chrono::year{year} / month / day} + std::chrono::hours{hour} +
         std::chrono::minutes{minute} + std::chrono::seconds{second};
}

// The vector converts to the span the parser takes. It lives only as long as this call, which is
// enough because the returned options keep their texts as strings of their own.
std::expected<CalendarOptions, std::string> parse(std::vector<std::string_view> arguments) {
  return parseCalendarOptions(arguments, time::utcZone());
}

TEST(CalendarOptionsTest, AcceptsOptionsInAnyOrderAndBothValueForms) {
  struct Case {
    std::vector<std::string_view> arguments;
    schedule::Model model;
    std::optional<WallTime> from;
    std::uint64_t count;
    std::string expression;
  };
  const WallTime epoch{};
  // Between them the cases show the default count of 5, the last of two --count values winning (1,
  // then 3), and "--" turning "-5 * * * *" and even "--seconds" into expressions.
  // 18446744073709551615 is the largest 64-bit unsigned value, so it must still be accepted.
  const std::vector<Case> cases = {
      {{"0 9 * * *"}, schedule::Model::Standard, std::nullopt, 5, "0 9 * * *"},
      {{"--seconds", "--count", "0", "* * * * * *"},
       schedule::Model::Seconds,
       std::nullopt,
       0,
       "* * * * * *"},
      {{"@daily", "--from", "@0", "--count=12"}, schedule::Model::Standard, epoch, 12, "@daily"},
      {{"--from=@1.5", "--count", "1", "--count", "3", "@hourly"},
       schedule::Model::Standard,
       epoch + 1500ms,
       3,
       "@hourly"},
      {{"--", "-5 * * * *"}, schedule::Model::Standard, std::nullopt, 5, "-5 * * * *"},
      {{"--count", "18446744073709551615", "--", "--seconds"},
       schedule::Model::Standard,
       std::nullopt,
       18446744073709551615u,
       "--seconds"},
      {{"-"}, schedule::Model::Standard, std::nullopt, 5, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const auto options = parse(c.arguments);
    // Ends the test at the first refused case, since the checks below dereference the result,
    // which is undefined when it holds an error.
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->model, c.model);
    EXPECT_EQ(options->from, c.from);
    EXPECT_EQ(options->count, c.count);
    EXPECT_EQ(options->expression, c.expression);
  }
}

TEST(CalendarOptionsTest, ConfigurationModeTakesAFileAndListsThreeTimesByDefault) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::optional<WallTime> from;
    std::uint64_t count;
    std::string file;
  };
  // The last case shows two rules at once: the second --config replaces "a.json", and "-b.json" is
  // taken as its value although it begins with "-". A count of 0 is kept as given and does not
  // fall back to the default of 3.
  const std::vector<Case> cases = {
      {{"--config", "config.json"}, std::nullopt, 3, "config.json"},
      {{"--from", "@0", "--config=my config.json", "--count=0"}, WallTime{}, 0, "my config.json"},
      {{"--config", "a.json", "--count", "9", "--config", "-b.json"}, std::nullopt, 9, "-b.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const auto options = parse(c.arguments);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->command, Command::kCheckConfiguration);
    EXPECT_EQ(options->from, c.from);
    EXPECT_EQ(options->count, c.count);
    EXPECT_EQ(options->configFile, c.file);
  }
}

TEST(CalendarOptionsTest, HelpAndVersionAmongTheOptionsWinOverEverythingElse) {
  // In the last list "--bogus" and the count "x" would each be refused by the option loop, so the
  // case passes only if --help is found before that loop runs.
  for (const std::vector<std::string_view>& arguments :
       std::vector<std::vector<std::string_view>>{{"--help"},
                                                  {"@daily", "--help"},
                                                  {"--config", "c.json", "--help"},
                                                  {"--bogus", "--count", "x", "--help", "--", "@daily"}}) {
    const auto options = parse(arguments);
    ASSERT_TRUE(options.has_value()) << testing::PrintToString(arguments);
    EXPECT_EQ(options->command, Command::kShowHelp);
  }
  // After "--" it is an expression.
  for (const std::vector<std::string_view>& arguments : std::vector<std::vector<std::string_view>>{
           {"--version"}, {"@daily", "--bogus", "--version", "--count", "x"}}) {
    // The second list holds an unknown option and a bad count, neither of which may turn --version
    // into an error.
    const auto options = parse(arguments);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->command, Command::kShowVersion);
  }
  // With --version first, the scan has to go on past it to find --help.
  EXPECT_EQ(parse({"--version", "--help"})->command, Command::kShowHelp);
  // The scan for --help stops at "--", so what follows reaches the expression unchanged.
  const auto dashed = parse({"--", "--help"});
  ASSERT_TRUE(dashed.has_value());
  EXPECT_EQ(dashed->command, Command::kListExpression);
  EXPECT_EQ(dashed->expression, "--help");
}

// A bad value of --from or --count is named with what was expected; everything else is left to the usage.
TEST(CalendarOptionsTest, RefusesCommandLinesThatAreNotValid) {
  // Spells out the whole message, upper limit included, so a change to the parser's wording has to
  // be made here as well.
  const auto badCount = [](std::string_view value) {
    return "invalid --count \"" + std::string(value) +
           "\": expected a whole number from 0 to 18446744073709551615";
  };
  const auto badFrom = [](std::string_view value) {
    return "invalid --from \"" + std::string(value) +
           "\": expected YYYY-MM-DD HH:MM:SS or @UNIXSECONDS[.FRACTION] "
           "(a real time in the years 1678 to 2261)";
  };
  // Each entry pairs the arguments with the exact error text. An empty text means that the caller
  // prints the usage lines alone, and a case fails if a message appears where none is expected.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
      {{}, ""},                                         // no expression
      {{"0 9 * * *", "@daily"}, ""},                    // two expressions
      {{"0", "9", "*", "*", "*"}, ""},                  // an unquoted expression
      {{"--verbose", "@daily"}, ""},                    // unknown option
      {{"-s", "@daily"}, ""},                           // no short forms
      {{"--secondsx", "@daily"}, ""},                   //
      {{"--fromage", "@daily"}, ""},                    //
      {{"@daily", "--from"}, ""},                       // missing value
      {{"@daily", "--count"}, ""},                      //
      {{"--count", "-1", "@daily"}, badCount("-1")},    // not a non-negative integer
      {{"--count", "+1", "@daily"}, badCount("+1")},    //
      {{"--count", "", "@daily"}, badCount("")},        //
      {{"--count", "1.5", "@daily"}, badCount("1.5")},  //
      {{"--count=", "@daily"}, badCount("")},           //
      {{"--count", "18446744073709551616", "@daily"}, badCount("18446744073709551616")},  // out of range
      {{"--from", "tomorrow", "@daily"}, badFrom("tomorrow")},                            // bad FROM
      {{"--from=@1e3", "--count", "x", "@daily"}, badFrom("@1e3")},  // the first bad value is named
      {{"--", "@daily", "--", "@hourly"}, ""},    // "--" only once; the second is an expression
      {{"--config"}, ""},                         // a file name is required
      {{"--config", ""}, ""},                     //
      {{"--config="}, ""},                        //
      {{"--configx", "c.json"}, ""},              //
      {{"--config", "c.json", "@daily"}, ""},     // the file holds the expressions
      {{"--config", "c.json", "--seconds"}, ""},  // and chooses the model
      {{"--seconds", "--config=c.json"}, ""},     //
  };
  for (const auto& [arguments, reason] : cases) {
    const auto options = parse(arguments);
    ASSERT_FALSE(options.has_value()) << testing::PrintToString(arguments);
    EXPECT_EQ(options.error(), reason) << testing::PrintToString(arguments);
  }
}

TEST(ParseFromTest, ReadsUnixSecondsWithAFractionOfUpToNineDigits) {
  const WallTime epoch{};
  EXPECT_EQ(parseFrom("@0", time::utcZone()), epoch);
  // 1711800000 seconds are 19812 whole days, which lead to 30 March 2024, and 43200 seconds, which
  // are 12 hours.
  EXPECT_EQ(parseFrom("@1711800000", time::utcZone()), WallTime{utc(2024, 3, 30, 12)});
  EXPECT_EQ(parseFrom("@1.5", time::utcZone()), epoch + 1500ms);
  // The minus covers the fraction: the result is 1500 ms before the epoch, not 500 ms.
  EXPECT_EQ(parseFrom("@-1.5", time::utcZone()), epoch - 1500ms);
  EXPECT_EQ(parseFrom("@0.000000001", time::utcZone()), epoch + 1ns);
  // Joined, the digits are 9223372036854775807, the largest signed 64-bit count of nanoseconds.
  // The list below holds the text one nanosecond later, which must be refused.
  EXPECT_EQ(parseFrom("@9223372036.854775807", time::utcZone()), WallTime::max());
  // The last text has no "@", so it is read as a local time and fails on its length.
  // "@1.0000000001" has ten fraction digits, one more than a nanosecond count can hold.
  for (std::string_view bad : {"@", "@-", "@.5", "@1.", "@1.0000000001", "@1e3", "@+1", "@ 1", "@1 ", "@0x10",
                               "@9223372036.854775808", "@99999999999999999999", "1711800000"}) {
    EXPECT_EQ(parseFrom(bad, time::utcZone()), std::nullopt) << bad;
  }
}

TEST(ParseFromTest, ReadsLocalWallTimeByTheSearchsRuleAtGapsAndOverlaps) {
  struct Case {
    const char* zone;
    const char* text;
    sys_seconds expected;
  };
  // At a gap or an overlap the expected instants show which offset is applied. Berlin uses +0100
  // in both cases, so 02:30 becomes 01:30 UTC: the offset before the gap, and the second pass
  // through the repeated hour. New York uses -0400 in both, so 02:30 becomes 06:30 UTC and 01:30
  // becomes 05:30 UTC: the offset after the gap, and the first pass through the repeated hour.
  const Case cases[] = {
      {"UTC", "2024-02-29 23:59:59", utc(2024, 2, 29, 23, 59, 59)},
      {"Asia/Kolkata", "2024-01-01 00:00:00", utc(2023, 12, 31, 18, 30)},
      // Berlin skips 02:00-03:00 on 31 March 2024 and repeats 02:00-03:00 on 27 October 2024.
      {"Europe/Berlin", "2024-03-31 02:30:00", utc(2024, 3, 31, 1, 30)},
      {"Europe/Berlin", "2024-10-27 02:30:00", utc(2024, 10, 27, 1, 30)},
      {"Europe/Berlin", "2024-07-01 12:00:00", utc(2024, 7, 1, 10)},
      // New York skips 02:00-03:00 on 10 March 2024 and repeats 01:00-02:00 on 3 November 2024.
      {"America/New_York", "2024-03-10 02:30:00", utc(2024, 3, 10, 6, 30)},
      {"America/New_York", "2024-11-03 01:30:00", utc(2024, 11, 3, 5, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    EXPECT_EQ(parseFrom(c.text, zoneNamed(c.zone)), WallTime{c.expected});
  }
}

TEST(ParseFromTest, RefusesTextsThatAreNotARealLocalTime) {
  // The texts fail at different stages. Some have a wrong length or separator, and "+024" and " 0"
  // have the right length but a character that is no digit. Others name no real date or time, such
  // as 31 April or second 60. The years 1600 and 2263 are well formed and real, and fail only when
  // the instant is converted to the wall clock's range.
  for (std::string_view bad :
       {"2023-02-29 00:00:00", "2024-04-31 00:00:00", "2024-13-01 00:00:00", "2024-00-10 00:00:00",
        "2024-01-00 00:00:00", "2024-01-01 24:00:00", "2024-01-01 00:60:00", "2024-01-01 00:00:60",
        "2024-01-01T00:00:00", "2024-01-01 00:00", "2024-1-01 00:00:00", "2024-01-01  0:00:00",
        "2024-01-01 00:00:00 ", "+024-01-01 00:00:00", "1600-01-01 00:00:00", "2263-01-01 00:00:00", ""}) {
    EXPECT_EQ(parseFrom(bad, time::utcZone()), std::nullopt) << bad;
  }
}

TEST(FormatActivationTest, WritesLocalTimeAndOffset) {
  struct Case {
    const char* zone;
    sys_seconds instant;
    const char* expected;
  };
  // The two Berlin instants are an hour apart yet both read 02:30:00, so the offset alone tells
  // them apart. In St. John's 03:00 UTC falls on the previous day in winter (-0330) but on the
  // same day in summer (-0230). Monrovia's offset of 44 minutes 30 seconds behind UTC is cut
  // towards zero to -0044, while the clock time keeps the seconds: 23:15:30.
  const Case cases[] = {
      {"UTC", utc(2024, 3, 4, 9, 5, 7), "2024-03-04 09:05:07 +0000"},
      {"Asia/Kolkata", utc(2024, 3, 4, 18, 30), "2024-03-05 00:00:00 +0530"},
      {"America/St_Johns", utc(2024, 1, 15, 3), "2024-01-14 23:30:00 -0330"},
      {"America/St_Johns", utc(2024, 7, 15, 3), "2024-07-15 00:30:00 -0230"},
      {"Europe/Berlin", utc(2024, 10, 27, 0, 30), "2024-10-27 02:30:00 +0200"},
      {"Europe/Berlin", utc(2024, 10, 27, 1, 30), "2024-10-27 02:30:00 +0100"},
      {"UTC", utc(1970, 1, 1), "1970-01-01 00:00:00 +0000"},
      // Offsets with seconds (local mean time) show their whole minutes, on both sides of UTC.
      {"Asia/Kolkata", utc(1900, 1, 1), "1900-01-01 05:21:10 +0521"},
      {"Africa/Monrovia", utc(1960, 1, 1), "1959-12-31 23:15:30 -0044"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatActivation(c.instant, zoneNamed(c.zone)), c.expected) << c.zone;
  }
}

// Collects the emitted lines, each copied into a string because the view is only good during the
// callback. A refused expression gives an empty list, and the EXPECT_TRUE keeps that from passing
// unnoticed in tests that expect no lines.
std::vector<std::string> listing(std::string_view expression, schedule::Model model, WallTime from,
                                 std::uint64_t count) {
  const auto schedule = schedule::parseSchedule(expression, model);
  EXPECT_TRUE(schedule.has_value()) << expression;
  std::vector<std::string> lines;
  if (schedule) {
    listActivations(*schedule, from, count, time::utcZone(),
                    [&lines](std::string_view line) { lines.emplace_back(line); });
  }
  return lines;
}

TEST(ListActivationsTest, SearchesEachTimeFromTheOneBefore) {
  // 4 March 2024 is a Monday and the search starts at exactly 09:00, an activation time itself. It
  // is not listed, because the first time must lie after the start, so the list opens with
  // Wednesday the 6th.
  EXPECT_THAT(listing("TZ=UTC 0 9 * * 1,3", schedule::Model::Standard, WallTime{utc(2024, 3, 4, 9)}, 3),
              testing::ElementsAre("2024-03-06 09:00:00 +0000\n", "2024-03-11 09:00:00 +0000\n",
                                   "2024-03-13 09:00:00 +0000\n"));
  // A fraction of a second in FROM is cut before the delay is added.
  EXPECT_THAT(listing("@every 90s", schedule::Model::Standard, WallTime{utc(2024, 3, 4)} + 999ms, 2),
              testing::ElementsAre("2024-03-04 00:01:30 +0000\n", "2024-03-04 00:03:00 +0000\n"));
  // A count of 0 gives no line although the schedule has further times.
  EXPECT_THAT(listing("@hourly", schedule::Model::Standard, WallTime{}, 0), testing::IsEmpty());
}

// The first listing reaches its count of 2. The other two stop short, with none of 5 lines and
// with 2 of 5, and must return instead of searching on.
TEST(ListActivationsTest, EndsEarlyWhenTheScheduleOrTheClockRunsOut) {
  // 29 February is found within the search window; 30 February never is.
  EXPECT_THAT(listing("TZ=UTC 0 0 29 2 *", schedule::Model::Standard, WallTime{utc(2024, 3, 1)}, 2),
              testing::ElementsAre("2028-02-29 00:00:00 +0000\n", "2032-02-29 00:00:00 +0000\n"));
  EXPECT_THAT(listing("TZ=UTC 0 0 30 2 *", schedule::Model::Standard, WallTime{utc(2024, 3, 1)}, 5),
              testing::IsEmpty());
  // The wall clock's range ends in April 2262: the first time past it is shown, but not searched from.
  EXPECT_THAT(listing("TZ=UTC 0 0 1 1 *", schedule::Model::Standard, WallTime{utc(2261, 6, 1)}, 5),
              testing::ElementsAre("2262-01-01 00:00:00 +0000\n", "2263-01-01 00:00:00 +0000\n"));
}

}  // namespace
}  // namespace tarnwick::calendar
