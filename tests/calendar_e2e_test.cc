/*
 * Runs the calendar program as a separate process and compares its exit status and both output
 * streams with expected text. calendar() starts it with a given TZ, the zone for which the
 * expected times are written. Three outcomes are covered: status 0 with a listing, status 1 with
 * the parser's message for a bad expression, and status 2 with the usage lines for a bad command
 * line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace tarnwick::e2e {
namespace {

// Compared character for character, so a change to the program's usage text has to be repeated
// here.
const std::string kUsage =
    "usage: tarnwick-calendar [--seconds] [--from FROM] [--count N] EXPRESSION\n"
    "       tarnwick-calendar --config FILE [--from FROM] [--count N]\n"
    "       tarnwick-calendar --help | --version\n";

RunResult calendar(const std::string& zone, std::vector<std::string> arguments) {
  ScratchDirectory directory;
  RunOptions options;
  options.arguments = std::move(arguments);
  options.extraEnvironment = {"TZ=" + zone};
  return runBinary(calendarBinary(), directory.path(), options);
}

struct Listing {
  const char* zone;
  std::vector<std::string> arguments;
  std::string expected;
};

void expectListings(const std::vector<Listing>& listings) {
  for (const Listing& listing : listings) {
    // The checks are shared by the listings, so a failure alone would not tell which one it
    // belongs to; the trace adds the zone and the bracketed arguments.
    std::string trace = listing.zone;
    for (const std::string& argument : listing.arguments) trace += " [" + argument + "]";
    SCOPED_TRACE(trace);
    const RunResult result = calendar(listing.zone, listing.arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.standardOutput, listing.expected);
  }
}

// The start itself is not listed: from @0, steps of 20 seconds begin at 00:00:20. Without --count
// five times are printed. When the clocks go back, 02:30 on 27 October 2024 comes twice, first at
// +0200 and then at +0100.
TEST(CalendarTest, ListsActivationTimesInTheLocalZone) {
  // Midnight of 4 March in Shanghai is 16:00 UTC on the 3rd, so the next 09:00 UTC is 17:00 local
  // on the 4th. In St. John's @0 is 20:30 on 31 December, three and a half hours before the
  // midnight listed. Delays are cut to whole seconds, with one second as the least: just under two
  // hours gives 01:59:59, a tiny fraction gives one second.
  expectListings({
      {"UTC",
       {"--from", "2024-03-04 10:00:00", "0 9 * * *"},
       "2024-03-05 09:00:00 +0000\n2024-03-06 09:00:00 +0000\n2024-03-07 09:00:00 +0000\n"
       "2024-03-08 09:00:00 +0000\n2024-03-09 09:00:00 +0000\n"},
      // The local 02:30 does not exist on 31 March in Berlin, so that day has no run.
      {"Europe/Berlin",
       {"--count", "3", "--from", "2024-03-30 12:00:00", "30 2 * * *"},
       "2024-04-01 02:30:00 +0200\n2024-04-02 02:30:00 +0200\n2024-04-03 02:30:00 +0200\n"},
      // The repeated hour of 27 October fires in both passes.
      {"Europe/Berlin",
       {"--from", "2024-10-27 01:30:00", "--count=4", "@hourly"},
       "2024-10-27 02:00:00 +0200\n2024-10-27 02:00:00 +0100\n2024-10-27 03:00:00 +0100\n"
       "2024-10-27 04:00:00 +0100\n"},
      {"Europe/Berlin",
       {"--seconds", "--count", "3", "--from", "2024-10-26 12:00:00", "0 30 2 * * *"},
       "2024-10-27 02:30:00 +0200\n2024-10-27 02:30:00 +0100\n2024-10-28 02:30:00 +0100\n"},
      // 2024-03-30 12:00:00.5 UTC; a constant delay counts from the whole second.
      {"Europe/Berlin",
       {"@every 90m", "--from", "@1711800000.5", "--count", "3"},
       "2024-03-30 14:30:00 +0100\n2024-03-30 16:00:00 +0100\n2024-03-30 17:30:00 +0100\n"},
      {"UTC",
       {"--seconds", "--from", "@0", "--count", "3", "*/20 * * * * *"},
       "1970-01-01 00:00:20 +0000\n1970-01-01 00:00:40 +0000\n1970-01-01 00:01:00 +0000\n"},
      // A zone prefix moves the search into its zone; the result is shown in the local one.
      {"Asia/Shanghai",
       {"--from", "2024-03-04 00:00:00", "--count", "2", "CRON_TZ=UTC 0 9 * * *"},
       "2024-03-04 17:00:00 +0800\n2024-03-05 17:00:00 +0800\n"},
      {"America/St_Johns", {"--from", "@0", "--count", "1", "@daily"}, "1970-01-01 00:00:00 -0330\n"},
      // A schedule that runs out of times prints fewer lines, or none.
      {"UTC",
       {"--from", "2024-03-01 00:00:00", "--count", "3", "0 0 29 2 *"},
       "2028-02-29 00:00:00 +0000\n2032-02-29 00:00:00 +0000\n2036-02-29 00:00:00 +0000\n"},
      {"UTC", {"0 0 30 2 *"}, ""},
      // Fraction digits past a nanosecond's precision only stop adding precision: a tiny delay, one second.
      {"UTC",
       {"--from", "@0", "--count", "2", "@every ." + std::string(63, '0') + "1s"},
       "1970-01-01 00:00:01 +0000\n1970-01-01 00:00:02 +0000\n"},
      {"UTC",
       {"--from", "@0", "--count", "2", "@every 0." + std::string(41, '0') + "999999999999999999h"},
       "1970-01-01 00:00:01 +0000\n1970-01-01 00:00:02 +0000\n"},
      {"UTC",
       {"--from", "@0", "--count", "1", "@every 1." + std::string(100, '9') + "h"},
       "1970-01-01 01:59:59 +0000\n"},
      {"UTC", {"--count", "0", "@hourly"}, ""},
      {"UTC", {"--count", "1", "--from", "@0", "--", "@hourly"}, "1970-01-01 01:00:00 +0000\n"},
  });
}

TEST(CalendarTest, StartsFromNowByDefault) {
  using namespace std::chrono;
  // The program reads the clock somewhere between these two readings, so its result must lie
  // between them plus one hour. They are cut to whole seconds because the printed time has no
  // fraction.
  const sys_seconds before = floor<seconds>(system_clock::now());
  const RunResult result = calendar("UTC", {"--count", "1", "@every 1h"});
  const sys_seconds after = floor<seconds>(system_clock::now());
  ASSERT_EQ(result.exitStatus, 0);

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // sscanf does not report a mismatch in text after its last conversion. Reading the line feed as
  // a seventh value makes sure that +0000 was matched too.
  char newline = 0;
  ASSERT_EQ(std::sscanf(result.standardOutput.c_str(), "%4d-%2d-%2d %2d:%2d:%2d +0000%c", &year, &month, &day,
                        &hour, &minute, &second, &newline),
            7)
      << result.standardOutput;
  const sys_seconds printed =
      sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute} + seconds{second};
  EXPECT_GE(printed, before + 1h);
  EXPECT_LE(printed, after + 1h);
}

TEST(CalendarTest, RefusedExpressionGivesTheParsersMessageAndStatusOne) {
  // With --seconds a sixth field is required, without it refused. The empty expression shows that
  // it is parsed even when --count 0 asks for no times.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"60 * * * *"}, "end of range (60) above maximum (59): 60\n"},
      {{"*/20 * * * * *"}, "expected exactly 5 fields, found 6: [*/20 * * * * *]\n"},
      {{"--seconds", "0 9 * * *"}, "expected exactly 6 fields, found 5: [0 9 * * *]\n"},
      {{"--count", "0", ""}, "empty spec string\n"},
  };
  for (const auto& [arguments, message] : cases) {
    const RunResult result = calendar("UTC", arguments);
    EXPECT_EQ(result.exitStatus, 1) << arguments.back();
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, message);
  }

  // After "--" an expression that begins with "-" reaches the parser.
  const RunResult dashed = calendar("UTC", {"--", "-5 * * * *"});
  // Status 1 rather than 2 shows that "-5 * * * *" was taken as an expression, not as an unknown
  // option.
  EXPECT_EQ(dashed.exitStatus, 1);
  EXPECT_TRUE(dashed.standardError.starts_with("failed to parse int from ")) << dashed.standardError;
}

// A bad value of --from or --count is named on a line of its own before the usage lines.
TEST(CalendarTest, BadCommandLineGivesTheUsageLineAndStatusTwo) {
  // Both texts begin with the quote that closes the rejected value; a case puts the program name,
  // the option and the value in front.
  const std::string badFrom =
      "\": expected YYYY-MM-DD HH:MM:SS or @UNIXSECONDS[.FRACTION] (a real time in the years 1678 to 2261)\n";
  const std::string badCount = "\": expected a whole number from 0 to 18446744073709551615\n";
  // An empty reason means that the usage lines stand alone. After "--" the words --count and 1
  // count as further expressions, which is too many. The bad field 60 beside an extra argument
  // gives status 2, not 1.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, ""},
      {{"0 9 * * *", "@daily"}, ""},
      {{"--verbose", "@daily"}, ""},
      {{"@daily", "--from"}, ""},
      {{"--count", "-1", "@daily"}, "tarnwick-calendar: invalid --count \"-1" + badCount},
      {{"--count", "five", "@daily"}, "tarnwick-calendar: invalid --count \"five" + badCount},
      {{"--from", "2024-02-30 00:00:00", "@daily"},
       "tarnwick-calendar: invalid --from \"2024-02-30 00:00:00" + badFrom},
      {{"--from", "@1.5s", "@daily"}, "tarnwick-calendar: invalid --from \"@1.5s" + badFrom},
      {{"--", "@hourly", "--count", "1"}, ""},
      // The usage is checked before the expression.
      {{"--from", "2024-03-04 10:00:00", "60 * * * *", "extra"}, ""},
      {{"--config"}, ""},
      {{"--config", ""}, ""},
      {{"--config", "config.json", "@daily"}, ""},  // a configuration brings its own expressions and model
      {{"--seconds", "--config", "config.json"}, ""},
  };
  for (const auto& [arguments, reason] : cases) {
    const RunResult result = calendar("UTC", arguments);
    // Printed as a whole, since one case has no arguments and so no last one to name.
    EXPECT_EQ(result.exitStatus, 2) << ::testing::PrintToString(arguments);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, reason + kUsage);
  }
}

}  // namespace
}  // namespace tarnwick::e2e
