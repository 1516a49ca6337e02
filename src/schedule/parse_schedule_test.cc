/*
 * Checks the schedule parser by feeding it expressions and comparing the outcome with tables
 * written by hand. Small helpers build the expected bit sets and reduce a parse result to a field
 * schedule, a refusal text or a delay in seconds, so that each table row needs little more than an
 * input and its answer. Separate tests cover field syntax, descriptors, "@every" delays, zone
 * prefixes and the exact wording of refusals. The last test has no expected answers for its random
 * input and checks general rules instead, among them that a found activation lies after the
 * reference time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/zone_database.h"
#include "schedule/schedule.h"

namespace tarnwick::schedule {
namespace {

// Sets bit N for each value N, the same layout the parser produces. Values must lie within 0 to
// 63, and an empty list gives 0.
std::uint64_t bits(std::initializer_list<int> values) {
  std::uint64_t result = 0;
  for (int value : values) result |= std::uint64_t{1} << value;
  return result;
}

// Inclusive at both ends. It sets the bits one at a time instead of shifting masks as the parser
// does for a step of 1, so the same slip is unlikely to hide in both. range(1, 31, 2) gives the
// odd days.
std::uint64_t range(int lowest, int highest, int step = 1) {
  std::uint64_t result = 0;
  for (int value = lowest; value <= highest; value += step) result |= std::uint64_t{1} << value;
  return result;
}

// A refusal is recorded as a failure but does not stop the test: the caller gets a default
// schedule and goes on to the next row. A constant delay also yields the default schedule, without
// a failure of its own, so callers notice it through their comparisons.
FieldSchedule fieldsOf(std::string_view expression, Model model = Model::Standard) {
  const auto parsed = parseSchedule(expression, model);
  if (!parsed) ADD_FAILURE() << expression << ": " << parsed.error().text;
  if (!parsed || !std::holds_alternative<FieldSchedule>(*parsed)) return {};
  return std::get<FieldSchedule>(*parsed);
}

// An accepted expression gives a text that matches none of the expected messages, so the
// comparison fails and shows what happened, without a separate check.
std::string refusal(std::string_view expression, Model model = Model::Standard) {
  const auto parsed = parseSchedule(expression, model);
  return parsed ? std::string("(accepted)") : parsed.error().text;
}

// The six value sets and the two day star flags, compared as one.
struct Expected {
  // The tables fill this struct by position, so the order of the members is part of every row.
  // Swapping two sets would compile without complaint.
  std::uint64_t seconds, minutes, hours, daysOfMonth, months, daysOfWeek;
  bool dayOfMonthStar, dayOfWeekStar;
};

// Uses EXPECT checks so that one row reports all of its differing fields. The zone is not compared
// here. Failures point at these lines, which is why callers name the expression with SCOPED_TRACE.
void expectFields(const FieldSchedule& s, const Expected& e) {
  EXPECT_EQ(s.seconds.to_ullong(), e.seconds);
  EXPECT_EQ(s.minutes.to_ullong(), e.minutes);
  EXPECT_EQ(s.hours.to_ullong(), e.hours);
  EXPECT_EQ(s.daysOfMonth.to_ullong(), e.daysOfMonth);
  EXPECT_EQ(s.months.to_ullong(), e.months);
  EXPECT_EQ(s.daysOfWeek.to_ullong(), e.daysOfWeek);
  EXPECT_EQ(s.dayOfMonthStar, e.dayOfMonthStar);
  EXPECT_EQ(s.dayOfWeekStar, e.dayOfWeekStar);
}

// Also used for minutes, which have the same bounds of 0 to 59.
const std::uint64_t kAllSeconds = range(0, 59);
const std::uint64_t kAllHours = range(0, 23);
const std::uint64_t kAllDays = range(1, 31);
const std::uint64_t kAllMonths = range(1, 12);
const std::uint64_t kAllWeekdays = range(0, 6);

TEST(ParseSchedule, FieldSyntax) {
  const struct {
    const char* expression;
    Model model;
    // A bare 1 in the rows is a bit set, not a value: it holds bit 0, so it means second 0, minute
    // 0 or hour 0. Rows for the standard model have it first, because the parser supplies the
    // second "0".
    Expected fields;
  } cases[] = {
      {"* * * * *",
       Model::Standard,
       {1, kAllSeconds, kAllHours, kAllDays, kAllMonths, kAllWeekdays, true, true}},
      {"* * * * * *",
       Model::Seconds,
       {kAllSeconds, kAllSeconds, kAllHours, kAllDays, kAllMonths, kAllWeekdays, true, true}},
      {"30 8 * * *",
       Model::Standard,
       {1, bits({30}), bits({8}), kAllDays, kAllMonths, kAllWeekdays, true, true}},
      {"0 30 8 * * *",
       Model::Seconds,
       {1, bits({30}), bits({8}), kAllDays, kAllMonths, kAllWeekdays, true, true}},
      {"0 12 * JAN-Mar mon-FRI",
       Model::Standard,
       {1, 1, bits({12}), kAllDays, range(1, 3), range(1, 5), true, false}},
      {"0 12 * * 1/2",
       Model::Standard,
       {1, 1, bits({12}), kAllDays, kAllMonths, bits({1, 3, 5}), true, false}},
      {"5/15 * */7 * *",
       Model::Standard,
       {1, bits({5, 20, 35, 50}), kAllHours, bits({1, 8, 15, 22, 29}), kAllMonths, kAllWeekdays, false,
        true}},
      {"+5 05 * * *",
       Model::Standard,
       {1, bits({5}), bits({5}), kAllDays, kAllMonths, kAllWeekdays, true, true}},
      {"*-5 ?-x * * *",
       Model::Standard,
       {1, kAllSeconds, kAllHours, kAllDays, kAllMonths, kAllWeekdays, true, true}},
      {",, * * * *", Model::Standard, {1, 0, kAllHours, kAllDays, kAllMonths, kAllWeekdays, true, true}},
      {",5,,6, * * * *",
       Model::Standard,
       {1, bits({5, 6}), kAllHours, kAllDays, kAllMonths, kAllWeekdays, true, true}},
      {"1-10/3,58 0-23/12 1,15 dec,JAN ?",
       Model::Standard,
       {1, bits({1, 4, 7, 10, 58}), bits({0, 12}), bits({1, 15}), bits({1, 12}), kAllWeekdays, false, true}},
      // A step of 1 keeps the star flag, a larger one clears it; so does a range that spells out the field.
      {"0 0 */1 * 1-6/1", Model::Standard, {1, 1, 1, kAllDays, kAllMonths, range(1, 6), true, false}},
      {"0 0 1-31 * 0-6", Model::Standard, {1, 1, 1, kAllDays, kAllMonths, kAllWeekdays, false, false}},
      {"0 0 */2 * ?/2",
       Model::Standard,
       {1, 1, 1, range(1, 31, 2), kAllMonths, bits({0, 2, 4, 6}), false, false}},
      {"0 0 3/100 * sun/3", Model::Standard, {1, 1, 1, bits({3}), kAllMonths, bits({0, 3, 6}), false, false}},
      {"0 0 * * 1/2147483647", Model::Standard, {1, 1, 1, kAllDays, kAllMonths, bits({1}), true, false}},
      {"59-59 23 31 12 6",
       Model::Standard,
       {1, bits({59}), bits({23}), bits({31}), bits({12}), bits({6}), false, false}},
      {"0 0 1 * 1", Model::Standard, {1, 1, 1, bits({1}), kAllMonths, bits({1}), false, false}},
      {"0 0 ? * 1", Model::Standard, {1, 1, 1, kAllDays, kAllMonths, bits({1}), true, false}},
      // Any Unicode white space separates fields: tab, line breaks, no-break space, ideographic space.
      {"1\t2\n3\u00A04\u30005",
       Model::Standard,
       {1, bits({1}), bits({2}), bits({3}), bits({4}), bits({5}), false, false}},
      {"  1 2  3 4 5\r\n",
       Model::Standard,
       {1, bits({1}), bits({2}), bits({3}), bits({4}), bits({5}), false, false}},
      // Names are looked up after simple lower-casing: a dotted capital I lowers to a plain i.
      {"0 0 * * FR\u0130", Model::Standard, {1, 1, 1, kAllDays, kAllMonths, bits({5}), true, false}},
  };
  for (const auto& c : cases) {
    // Adds the expression to any failure raised inside the helpers, whose own line numbers would
    // be the same for every row.
    SCOPED_TRACE(c.expression);
    expectFields(fieldsOf(c.expression, c.model), c.fields);
  }
}

TEST(ParseSchedule, Descriptors) {
  const struct {
    const char* descriptor;
    // In "@weekly" the day of week is bits({0}), Sunday, with its star flag off. "@yearly" and
    // "@monthly" instead have the day-of-month flag off, since they fix the first day.
    Expected fields;
  } cases[] = {
      {"@yearly", {1, 1, 1, bits({1}), bits({1}), kAllWeekdays, false, true}},
      {"@annually", {1, 1, 1, bits({1}), bits({1}), kAllWeekdays, false, true}},
      {"@monthly", {1, 1, 1, bits({1}), kAllMonths, kAllWeekdays, false, true}},
      {"@weekly", {1, 1, 1, kAllDays, kAllMonths, bits({0}), true, false}},
      {"@daily", {1, 1, 1, kAllDays, kAllMonths, kAllWeekdays, true, true}},
      {"@midnight", {1, 1, 1, kAllDays, kAllMonths, kAllWeekdays, true, true}},
      {"@hourly", {1, 1, kAllHours, kAllDays, kAllMonths, kAllWeekdays, true, true}},
  };
  // Each descriptor must mean the same under both models, although their field counts differ,
  // since it is recognized before any fields are counted.
  for (const Model model : {Model::Standard, Model::Seconds}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.descriptor);
      const FieldSchedule schedule = fieldsOf(c.descriptor, model);
      expectFields(schedule, c.fields);
      // Compared by address: without a zone prefix the schedule must point to the local zone
      // object itself.
      EXPECT_EQ(schedule.zone, &platform::localZone());
    }
  }
}

// Fractions of a second are cut, not rounded: "59.9999m" is 3599.994 seconds and gives 3599, and
// "1.999s" gives 1. Zero, negative and shorter delays are raised to 1. The longest row, 2562047
// hours, is 9223369200 seconds; one hour more would no longer fit a signed 64-bit count of
// nanoseconds.
TEST(ParseSchedule, EveryMakesWholeSecondDelaysOfAtLeastOneSecond) {
  const struct {
    const char* expression;
    std::int64_t seconds;
  } cases[] = {
      {"@every 90s", 90},
      {"@every 1h30m", 5400},
      {"@every 2.5s", 2},
      {"@every 500ms", 1},
      {"@every -5m", 1},
      {"@every 0", 1},
      {"@every 0.5s", 1},
      {"@every 1.999s", 1},
      {"@every 59.9999m", 3599},
      {"TZ=Asia/Tokyo @every 1m", 60},
      {"@every 2562047h", 9223369200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const auto parsed = parseSchedule(c.expression, Model::Seconds);
    // These two stop the test at once, because the std::get below would throw on a result of
    // another kind.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
    ASSERT_TRUE(std::holds_alternative<ConstantDelaySchedule>(*parsed));
    EXPECT_EQ(std::get<ConstantDelaySchedule>(*parsed).delay, std::chrono::seconds{c.seconds});
  }
}

// The delay of an accepted "@every" expression in seconds, or -1 for anything else.
std::int64_t delayOf(const std::string& expression, Model model) {
  // -1 cannot be confused with a real result, since the parser raises every delay to at least one
  // second.
  const auto parsed = parseSchedule(expression, model);
  if (!parsed || !std::holds_alternative<ConstantDelaySchedule>(*parsed)) return -1;
  return std::get<ConstantDelaySchedule>(*parsed).delay.count();
}

TEST(ParseSchedule, EveryWithFractionsOfAnyLength) {
  // Both fractions have more digits than a 64-bit integer can hold, and both values lie far below
  // a second, so the minimum of one second applies.
  EXPECT_EQ(delayOf("@every ." + std::string(63, '0') + "1s", Model::Standard), 1);
  EXPECT_EQ(delayOf("@every 0." + std::string(41, '0') + "999999999999999999h", Model::Standard), 1);

  const struct {
    const char* name;
    // For units below a second even "1.999" of the unit is less than one second, so the expected
    // delay is the minimum of 1 whatever the digits.
    std::int64_t seconds;  // 0 for units below a second
  } units[] = {{"ns", 0}, {"us", 0}, {"\u00B5s", 0}, {"\u03BCs", 0},
               {"ms", 0}, {"s", 1},  {"m", 60},      {"h", 3600}};
  for (const auto& unit : units) {
    // Both start at the whole unit and lose one decimal place per round. For hours, `cut` goes
    // 3600, 360, 36, 3, 0, while `roundedUp` goes 3600, 360, 36, 4, 1 and then stays at 1.
    std::int64_t cut = unit.seconds;        // unit / 10^digits, cut
    std::int64_t roundedUp = unit.seconds;  // and rounded up
    // Runs well past the 19 digits or so that fit in 64 bits, so the parser must cope with digits
    // it cannot store, without overflowing or rounding up.
    for (int digits = 1; digits <= 100; ++digits) {
      SCOPED_TRACE(std::string(unit.name) + " with " + std::to_string(digits) + " fraction digits");
      cut /= 10;
      // Adding 9 before dividing rounds up. Doing so at each step gives the same result as
      // rounding the full division once.
      roundedUp = (roundedUp + 9) / 10;
      const std::string nines(digits, '9');
      // A 1 followed by nines is two units less unit / 10^digits, and cutting the result to whole
      // seconds means subtracting that part rounded up. "1.9h" is 7200 - 360 = 6840, and "1.9999h"
      // is 7199.64 seconds, which becomes 7200 - 1 = 7199.
      const std::int64_t oneAndNines = unit.seconds == 0 ? 1 : 2 * unit.seconds - roundedUp;
      for (const Model model : {Model::Standard, Model::Seconds}) {
        // A single 1 in the last decimal place is the unit divided by 10^digits: "0.01h" is 36
        // seconds. Once the cut value reaches 0, the minimum of one second takes over.
        EXPECT_EQ(delayOf("@every 0." + std::string(digits - 1, '0') + "1" + unit.name, model),
                  std::max<std::int64_t>(cut, 1));
        EXPECT_EQ(delayOf("@every 1." + nines + unit.name, model), oneAndNines);
      }
    }
  }
}

TEST(ParseSchedule, ZonePrefixes) {
  const time::TimeZone* shanghai = platform::findIanaZone("Asia/Shanghai");
  // Stops here if the zone is not found. Otherwise a null pointer would become the expected value
  // of several rows.
  ASSERT_NE(shanghai, nullptr);
  const struct {
    const char* expression;
    // Rows compare addresses, so looking up the same name twice must give the same zone object.
    // Some rows put several spaces or a tab after the name, or white space at the very end, all of
    // which is trimmed before the schedule is read.
    const time::TimeZone* zone;
  } cases[] = {
      {"TZ=UTC @daily", &time::utcZone()},
      {"TZ= 0 9 * * *", &time::utcZone()},
      {"CRON_TZ=UTC 0 9 * * *", &time::utcZone()},
      {"CRON_TZ=Asia/Shanghai 0 9 * * *", shanghai},
      {"TZ=Asia/Shanghai   0 9 * * *  ", shanghai},
      {"TZ=Asia/Shanghai \t@hourly\u3000", shanghai},
      {"TZ=Local 0 9 * * *", &platform::localZone()},
      {"0 9 * * *", &platform::localZone()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(fieldsOf(c.expression).zone, c.zone);
  }
  // The zone is only attached to the schedule: hour 9 stays bit 9 and is not converted while
  // parsing.
  expectFields(fieldsOf("TZ=Asia/Shanghai 0 9 * * *"),
               {1, 1, bits({9}), kAllDays, kAllMonths, kAllWeekdays, true, true});
}

// Compares whole messages, so any change to the wording or to the order of the checks shows up
// here. Rows with two mistakes fix which is reported: "1-2-3/x/y" names the hyphens, because the
// range is read before the step, and "70/5" is called reversed, because its end was set to 59.
TEST(ParseSchedule, RefusalMessages) {
  const struct {
    std::string expression;
    Model model;
    std::string message;
  } cases[] = {
      {"", Model::Standard, "empty spec string"},
      {"", Model::Seconds, "empty spec string"},
      {"   ", Model::Standard, "expected exactly 5 fields, found 0: []"},
      {"* * * * * *", Model::Standard, "expected exactly 5 fields, found 6: [* * * * * *]"},
      {"* * * * *", Model::Seconds, "expected exactly 6 fields, found 5: [* * * * *]"},
      {"\t1  2\u3000 3 4\n", Model::Standard, "expected exactly 5 fields, found 4: [1 2 3 4]"},
      {"tz=UTC 0 9 * * *", Model::Standard, "expected exactly 5 fields, found 6: [tz=UTC 0 9 * * *]"},
      {" @daily", Model::Standard, "expected exactly 5 fields, found 1: [@daily]"},
      // Zone prefixes.
      {"TZ=Mars/Olympus 0 9 * * *", Model::Standard,
       "provided bad location Mars/Olympus: unknown time zone Mars/Olympus"},
      {"CRON_TZ=utc 0 9 * * *", Model::Standard, "provided bad location utc: unknown time zone utc"},
      {"TZ=UTC\t0 9 * * *", Model::Standard, "provided bad location UTC\t0: unknown time zone UTC\t0"},
      {"TZ=../etc/passwd 0 9 * * *", Model::Standard,
       "provided bad location ../etc/passwd: invalid location name"},
      {"TZ=Europe/..Berlin 0 9 * * *", Model::Standard,
       "provided bad location Europe/..Berlin: invalid location name"},
      {"TZ=/usr/share/zoneinfo/UTC 0 9 * * *", Model::Standard,
       "provided bad location /usr/share/zoneinfo/UTC: invalid location name"},
      {"TZ=\\UTC 0 9 * * *", Model::Standard, "provided bad location \\UTC: invalid location name"},
      {"TZ=UTC", Model::Standard, "provided bad location UTC: no schedule after the time zone name"},
      {"CRON_TZ=", Model::Standard, "provided bad location : no schedule after the time zone name"},
      {"TZ=Nowhere", Model::Standard, "provided bad location Nowhere: unknown time zone Nowhere"},
      {"TZ=UTC ", Model::Standard, "expected exactly 5 fields, found 0: []"},
      {"TZ=UTC @daily x", Model::Standard, "unrecognized descriptor: @daily x"},
      // Descriptors.
      {"@Daily", Model::Standard, "unrecognized descriptor: @Daily"},
      {"@daily ", Model::Standard, "unrecognized descriptor: @daily "},
      {"@every", Model::Standard, "unrecognized descriptor: @every"},
      {"@every\t5s", Model::Standard, "unrecognized descriptor: @every\t5s"},
      {"@", Model::Seconds, "unrecognized descriptor: @"},
      {"@every 5", Model::Standard, R"(failed to parse duration @every 5: missing unit in duration "5")"},
      {"@every  5s", Model::Standard, R"(failed to parse duration @every  5s: invalid duration " 5s")"},
      {"@every ", Model::Standard, R"(failed to parse duration @every : invalid duration "")"},
      {"@every 5s ", Model::Standard,
       R"(failed to parse duration @every 5s : unknown unit "s " in duration "5s ")"},
      {"TZ=UTC @every 1x", Model::Standard,
       R"(failed to parse duration @every 1x: unknown unit "x" in duration "1x")"},
      // Bounds, in the order they are checked.
      {"60 * * * *", Model::Standard, "end of range (60) above maximum (59): 60"},
      {"0 0 0 * *", Model::Standard, "beginning of range (0) below minimum (1): 0"},
      {"0 0 * * 7", Model::Standard, "end of range (7) above maximum (6): 7"},
      {"0 0 * 0-13 *", Model::Standard, "beginning of range (0) below minimum (1): 0-13"},
      {"0 24 * * *", Model::Standard, "end of range (24) above maximum (23): 24"},
      {"60 * * * * *", Model::Seconds, "end of range (60) above maximum (59): 60"},
      {"5-3 * * * *", Model::Standard, "beginning of range (5) beyond end of range (3): 5-3"},
      {"70/5 * * * *", Model::Standard, "beginning of range (70) beyond end of range (59): 70/5"},
      {"*/0 * * * *", Model::Standard, "step of range should be a positive number: */0"},
      {"5-3/0 * * * *", Model::Standard, "beginning of range (5) beyond end of range (3): 5-3/0"},
      {"*/-1 * * * *", Model::Standard, "negative number (-1) not allowed: -1"},
      {"*/-0 * * * *", Model::Standard, "step of range should be a positive number: */-0"},
      {"1-2-3 * * * *", Model::Standard, "too many hyphens: 1-2-3"},
      {"1/2/3 * * * *", Model::Standard, "too many slashes: 1/2/3"},
      {"x-2-3 * * * *", Model::Standard, R"(failed to parse int from x: parsing "x": invalid syntax)"},
      {"1-2-3/x/y * * * *", Model::Standard, "too many hyphens: 1-2-3/x/y"},
      {"*/x/3 * * * *", Model::Standard, "too many slashes: */x/3"},
      {"1,2-99 * * * *", Model::Standard, "end of range (99) above maximum (59): 2-99"},
      // Numbers and names.
      {"0 mon * * *", Model::Standard, R"(failed to parse int from mon: parsing "mon": invalid syntax)"},
      {"0 0 * * */mon", Model::Standard, R"(failed to parse int from mon: parsing "mon": invalid syntax)"},
      {"0 0 * * monday", Model::Standard,
       R"(failed to parse int from monday: parsing "monday": invalid syntax)"},
      {"0 0 * jan-sun *", Model::Standard, R"(failed to parse int from sun: parsing "sun": invalid syntax)"},
      {"1- * * * *", Model::Standard, R"(failed to parse int from : parsing "": invalid syntax)"},
      {"/5 * * * *", Model::Standard, R"(failed to parse int from : parsing "": invalid syntax)"},
      {"1/ * * * *", Model::Standard, R"(failed to parse int from : parsing "": invalid syntax)"},
      {"-5 * * * *", Model::Standard, R"(failed to parse int from : parsing "": invalid syntax)"},
      {"+ * * * *", Model::Standard, R"(failed to parse int from +: parsing "+": invalid syntax)"},
      {"1.5 * * * *", Model::Standard, R"(failed to parse int from 1.5: parsing "1.5": invalid syntax)"},
      {"0x10 * * * *", Model::Standard, R"(failed to parse int from 0x10: parsing "0x10": invalid syntax)"},
      {"2147483648 * * * *", Model::Standard,
       R"(failed to parse int from 2147483648: parsing "2147483648": value out of range)"},
      {"*/-2147483649 * * * *", Model::Standard,
       R"(failed to parse int from -2147483649: parsing "-2147483649": value out of range)"},
      {"*/-2147483648 * * * *", Model::Standard, "negative number (-2147483648) not allowed: -2147483648"},
      {"2147483647 * * * *", Model::Standard, "end of range (2147483647) above maximum (59): 2147483647"},
      {"99999999999999999999999 * * * *", Model::Standard,
       R"(failed to parse int from 99999999999999999999999: parsing "99999999999999999999999": value out of range)"},
      {"1 2 3 4 5 \xFF", Model::Seconds, "failed to parse int from \xFF: parsing \"\xFF\": invalid syntax"},
      // The first failing field decides, in the order second, minute, hour, day of month, month, day of week;
      // the standard model's second field never fails.
      {"99 99 99 99 99 99", Model::Seconds, "end of range (99) above maximum (59): 99"},
      {"0 99 99 99 99 99", Model::Seconds, "end of range (99) above maximum (59): 99"},
      {"0 0 99 99 99 99", Model::Seconds, "end of range (99) above maximum (23): 99"},
      {"0 0 0 99 99 99", Model::Seconds, "end of range (99) above maximum (31): 99"},
      {"0 0 0 1 99 99", Model::Seconds, "end of range (99) above maximum (12): 99"},
      {"0 0 0 1 1 99", Model::Seconds, "end of range (99) above maximum (6): 99"},
      {"0 0 1 1 x", Model::Standard, R"(failed to parse int from x: parsing "x": invalid syntax)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    // An expression that is wrongly accepted shows up as "(accepted)" against the expected
    // message.
    EXPECT_EQ(refusal(c.expression, c.model), c.message);
  }
}

// Arbitrary input must be refused or accepted, never crash or hang, and an accepted field schedule must hold
// values within the field bounds only (which the bitset types cannot check for bits inside their width).
TEST(ParseSchedule, SurvivesArbitraryInput) {
  // The seed is fixed and the numbers are reduced with % instead of a library distribution, whose
  // results may differ between standard libraries. A failing input therefore comes back on the
  // next run.
  std::mt19937_64 random(20240229);
  // Joined at random, these form expressions that get past the field splitting much more often
  // than random bytes do. Two of them are broken UTF-8: a byte that can never occur and a lead
  // byte without its continuation.
  const std::vector<std::string> pieces = {
      "*",
      "?",
      "-",
      "/",
      ",",
      " ",
      "\t",
      "\u3000",
      "0",
      "1",
      "7",
      "59",
      "60",
      "31",
      "+",
      "-1",
      "jan",
      "SUN",
      "@",
      "@every ",
      "TZ=",
      "CRON_TZ=",
      "UTC",
      "h",
      "1s",
      ".",
      "\xFF",
      "\xC2",
      "99999999999999999999",
      "2147483647",
      "Europe/Berlin",
      "@daily",
  };
  // Runs one input through both models. The ASSERT inside it ends only the current call, so later
  // inputs are still tried.
  const auto check = [](const std::string& expression) {
    for (const Model model : {Model::Standard, Model::Seconds}) {
      const auto parsed = parseSchedule(expression, model);
      if (!parsed) {
        // A refusal is a fine outcome here, as long as it says something.
        EXPECT_FALSE(parsed.error().text.empty()) << expression;
        continue;
      }
      if (const auto* fields = std::get_if<FieldSchedule>(&*parsed)) {
        ASSERT_NE(fields->zone, nullptr);
        // Bit 0 fits in the bitset, but there is no day 0 or month 0, so a set bit would mean that
        // a lower bound was missed.
        EXPECT_FALSE(fields->daysOfMonth.test(0)) << expression;
        EXPECT_FALSE(fields->months.test(0)) << expression;
        // Whatever was accepted can be searched, and any time found lies after the reference.
        const auto reference = std::chrono::sys_seconds{std::chrono::seconds{1709547443}};
        const auto next = nextActivation(*parsed, reference);
        // Finding no time is allowed: a field of bare commas is accepted with an empty set, which
        // nothing can match.
        if (next) {
          EXPECT_GT(*next, reference) << expression;
        }
      } else {
        // A constant delay is the one other kind of schedule. Its minimum holds for any duration
        // text the pieces happen to form.
        EXPECT_GE(std::get<ConstantDelaySchedule>(*parsed).delay, std::chrono::seconds{1});
      }
    }
  };
  for (int round = 0; round < 20000; ++round) {
    std::string expression;
    // Gives 0 to 23 bytes or pieces, so the empty expression is tried as well.
    const int length = static_cast<int>(random() % 24);
    // Even rounds use raw bytes, including zero bytes and broken UTF-8, and odd rounds use the
    // pieces. Raw bytes mostly strain the decoding and splitting, the pieces the syntax behind it.
    if (round % 2 == 0) {
      for (int i = 0; i < length; ++i) expression += static_cast<char>(random() % 256);
    } else {
      for (int i = 0; i < length; ++i) expression += pieces[random() % pieces.size()];
    }
    check(expression);
  }

  // Large inputs: long lists, runs of commas, huge numbers and steps, long zone names.
  std::string list;
  // Repeats 0 to 59 many times over and ends in a comma, so duplicates and an empty last element
  // must both be harmless. All 60 minutes are set in the end.
  for (int i = 0; i < 10000; ++i) list += std::to_string(i % 60) + ",";
  EXPECT_EQ(fieldsOf(list + " * * * *").minutes.count(), 60u);
  // Commas alone are accepted and select no minute.
  EXPECT_EQ(fieldsOf(std::string(100000, ',') + " * * * *").minutes.count(), 0u);
  // The message quotes the number twice, so only its first 26 characters are compared, up to and
  // including the first digit.
  EXPECT_EQ(refusal(std::string(100000, '9') + " * * * *").substr(0, 26), "failed to parse int from 9");
  // The first step already passes the end of the range, which leaves only minute 0, that is bit 0.
  EXPECT_EQ(fieldsOf("0-59/2147483647 * * * *").minutes.to_ullong(), 1u);
  // The name appears twice in the message. The other 42 characters are "provided bad location "
  // with 22, ": " with 2 and "unknown time zone " with 18.
  EXPECT_EQ(refusal("TZ=" + std::string(100000, 'A') + " * * * * *").size(), 2 * 100000 + 42);
  // No white space means one huge field, so both models refuse it by its count, with the whole
  // text quoted in the message.
  check(std::string(200000, '-'));
  check(std::string(200000, '/'));
  // The next two strain the duration parser: a number far beyond 64 bits, then a long run of
  // points without any digit or unit.
  check("@every " + std::string(100000, '1') + "s");
  check("@every " + std::string(100000, '.'));
  // Leading white space is skipped however long it is. The standard model finds its five fields,
  // and the other refuses the expression for lacking a sixth.
  check(std::string(50000, ' ') + "1 2 3 4 5");
}

}  // namespace
}  // namespace tarnwick::schedule
