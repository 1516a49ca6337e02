/*
 * Pins down parseDuration with two hand-written tables and one generated sweep. The first table
 * pairs accepted texts with their exact nanosecond counts, the last pairs refused texts with the
 * complete error message. Between them, the sweep runs fractions of 1 to 100 digits through every
 * unit, taking its expected values from repeated integer division of the unit. Each loop sets a
 * trace for its case, so a failure shows which text or fraction length it came from.
 */
#include "schedule/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tarnwick::schedule {
namespace {

using std::chrono::nanoseconds;

TEST(ParseDuration, AcceptsPiecesUnitsFractionsAndSigns) {
  // The 64-bit type matters: 5400 * kSecond is 5.4e12, which a 32-bit int could not hold.
  constexpr std::int64_t kSecond = 1'000'000'000;
  const struct {
    std::string text;
    std::int64_t nanoseconds;
  } cases[] = {
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {"0s", 0},
      {"90s", 90 * kSecond},
      {"1h30m", 5400 * kSecond},
      {"1.5h", 5400 * kSecond},
      {"2.5s", 2 * kSecond + kSecond / 2},
      {".5s", kSecond / 2},
      {"5.s", 5 * kSecond},
      {"500ms", kSecond / 2},
      {"-5m", -300 * kSecond},
      {"+5m", 300 * kSecond},
      {"1h1m1s1ms1us1ns", 3661 * kSecond + 1'001'001},
      {"3\u00B5s", 3000},  // micro sign
      {"3\u03BCs", 3000},  // Greek mu
      {"007s", 7 * kSecond},
      {"1m30m", 1860 * kSecond},  // pieces add up, units may repeat
      {"0.0000000015s", 1},       // a fraction of a nanosecond is cut, never rounded up
      {"1.999999999999999999999s", 2 * kSecond - 1},
      {"9223372036854775807ns", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<std::int64_t>::min()},
      {"2562047h47m16.854775807s", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseDuration(c.text);
    // ASSERT leaves the test here, since the next line may only dereference a result that holds a
    // value; the error text is read only on failure.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
    EXPECT_EQ(*parsed, nanoseconds{c.nanoseconds});
  }
}

// The nanoseconds of 0.000…01 and 0.999…99 (N digits) of a unit, worked out apart from the parser: the unit
// divided by 10^N, cut and rounded up, one power of ten at a time.
struct FractionCase {
  std::string unit;
  std::int64_t unitNanoseconds;
  int digits;
  std::int64_t smallest;  // "0." + (N - 1) zeros + "1"
  std::int64_t largest;   // "0." + N nines
};

std::vector<FractionCase> fractionCases() {
  const struct {
    std::string name;
    std::int64_t nanoseconds;
  } units[] = {{"ns", 1},         {"us", 1'000},        {"\u00B5s", 1'000},    {"\u03BCs", 1'000},
               {"ms", 1'000'000}, {"s", 1'000'000'000}, {"m", 60'000'000'000}, {"h", 3'600'000'000'000}};
  std::vector<FractionCase> cases;
  for (const auto& unit : units) {
    std::int64_t cut = unit.nanoseconds;
    std::int64_t roundedUp = unit.nanoseconds;
    // The largest unit, h, has 13 digits, so its cut value is 0 from 13 digits on; the remaining
    // lengths check that long fractions neither overflow nor fail.
    for (int digits = 1; digits <= 100; ++digits) {
      cut /= 10;
      // Adding 9 before dividing rounds up, so this stays at 1 once it gets there and a row of
      // nines never reaches the full unit.
      roundedUp = (roundedUp + 9) / 10;
      // For us with 4 digits, cut runs 100, 10, 1, 0 and roundedUp 100, 10, 1, 1: 0.0001us gives 0
      // and 0.9999us gives 1000 - 1 = 999.
      cases.push_back({unit.name, unit.nanoseconds, digits, cut, unit.nanoseconds - roundedUp});
    }
  }
  return cases;
}

TEST(ParseDuration, FractionsOfAnyLengthAreCutToWholeNanosecondsAndNeverFail) {
  for (const FractionCase& c : fractionCases()) {
    SCOPED_TRACE(c.unit + " with " + std::to_string(c.digits) + " fraction digits");
    const std::string nines(c.digits, '9');
    EXPECT_EQ(parseDuration("0." + std::string(c.digits - 1, '0') + "1" + c.unit), nanoseconds{c.smallest});
    EXPECT_EQ(parseDuration("." + nines + c.unit), nanoseconds{c.largest});
    // The sign applies after the cut, so negative values are cut towards zero: -1.9999us is -1999
    // ns, not -2000.
    EXPECT_EQ(parseDuration("-1." + nines + c.unit), -nanoseconds{c.unitNanoseconds + c.largest});
  }
}

TEST(ParseDuration, RefusalsSayWhichProblemAndQuoteTheText) {
  // A unit name runs to the next digit or point, which is why "1s-2s" reports "s-". The last row
  // adds 2^63 twice, which would wrap an unsigned 64-bit total to 0 if the sum were not checked
  // before adding.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", R"(invalid duration "")"},
      {"-", R"(invalid duration "-")"},
      {"s", R"(invalid duration "s")"},
      {".s", R"(invalid duration ".s")"},
      {"1s.", R"(invalid duration "1s.")"},
      {"1s-2s", R"(unknown unit "s-" in duration "1s-2s")"},
      {"--1s", R"(invalid duration "--1s")"},
      {" 1s", R"(invalid duration " 1s")"},
      {"5", R"(missing unit in duration "5")"},
      {"1h5", R"(missing unit in duration "1h5")"},
      {"00", R"(missing unit in duration "00")"},
      {"5 s", R"(unknown unit " s" in duration "5 s")"},
      {"5s ", R"(unknown unit "s " in duration "5s ")"},
      {"1d", R"(unknown unit "d" in duration "1d")"},
      {"1S", R"(unknown unit "S" in duration "1S")"},
      {"1sec", R"(unknown unit "sec" in duration "1sec")"},
      // A count of nanoseconds past the signed 64-bit range, in each of the ways it can arise.
      {"9223372036854775808ns", R"(invalid duration "9223372036854775808ns")"},
      {"99999999999999999999ns", R"(invalid duration "99999999999999999999ns")"},
      {"2562048h", R"(invalid duration "2562048h")"},
      {"2562047h47m16.854775808s", R"(invalid duration "2562047h47m16.854775808s")"},
      {"9223372036854775807ns1ns", R"(invalid duration "9223372036854775807ns1ns")"},
      {"-9223372036854775808ns1ns", R"(invalid duration "-9223372036854775808ns1ns")"},
      {"9223372036854775808ns9223372036854775808ns",
       R"(invalid duration "9223372036854775808ns9223372036854775808ns")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseDuration(c.text);
    ASSERT_FALSE(parsed.has_value()) << parsed->count();
    EXPECT_EQ(parsed.error().text, c.message);
  }
}

}  // namespace
}  // namespace tarnwick::schedule
