/*
 * Checks name patterns from three sides: the text each conversion gives, the exact messages for
 * patterns that are refused, and the wildcard derived from a pattern. The formatting cases run one
 * compiled pattern against two fixed times, so reuse is covered too. No clock or file is involved.
 */
#include "logging/name_pattern.h"

#include <gtest/gtest.h>

namespace tarnwick::logging {
namespace {

using namespace std::chrono;

TEST(NamePatternTest, FormatsEveryConversion) {
  // A Tuesday afternoon, and a Sunday morning early in the year.
  const sys_seconds tuesday = sys_days{2024y / March / 5} + 14h + 3min + 9s;
  const sys_seconds sunday = sys_days{2023y / January / 1} + 0h + 7min + 0s;
  struct Case {
    std::string pattern;
    std::string atTuesday;
    std::string atSunday;
  };
  const Case cases[] = {
      {"./logs/tarnwick-%Y-%m-%d.log", "./logs/tarnwick-2024-03-05.log", "./logs/tarnwick-2023-01-01.log"},
      {"%y|%C|%e|%j", "24|20| 5|065", "23|20| 1|001"},
      {"%H|%I|%M|%S|%p", "14|02|03|09|PM", "00|12|07|00|AM"},
      {"%F %T|%D|%R", "2024-03-05 14:03:09|03/05/24|14:03", "2023-01-01 00:07:00|01/01/23|00:07"},
      {"%b|%h|%B|%a|%A|%u|%w", "Mar|Mar|March|Tue|Tuesday|2|2", "Jan|Jan|January|Sun|Sunday|7|0"},
      {"100%%%n%t", "100%\n\t", "100%\n\t"},
      {"no conversions", "no conversions", "no conversions"},
  };
  for (const Case& c : cases) {
    const auto pattern = NamePattern::compile(c.pattern);
    // Stops the test here on a refused pattern, since the lines below dereference the result.
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->format(tuesday), c.atTuesday) << c.pattern;
    EXPECT_EQ(pattern->format(sunday), c.atSunday) << c.pattern;
    EXPECT_EQ(pattern->text(), c.pattern);
  }
}

TEST(NamePatternTest, RefusesUnknownConversionsAndALonePercent) {
  EXPECT_EQ(NamePattern::compile("logs/%Q.log").error().text,
            "failed to compile pattern logs/%Q.log: unknown conversion \"%Q\"");
  EXPECT_EQ(NamePattern::compile("logs/%Y%").error().text,
            "failed to compile pattern logs/%Y%: a lone \"%\" at the end");
}

// "%%" formats to a plain percent sign yet still becomes a star, so the wildcard can match more
// names than the pattern produces.
TEST(NamePatternTest, RemovalPatternReplacesConversionsAndMergesStars) {
  const std::pair<std::string, std::string> cases[] = {
      {"./logs/tarnwick-%Y-%m-%d.log", "./logs/tarnwick-*-*-*.log"},
      {"logs/%Y%m%d.log", "logs/*.log"},
      {"a%%b%+c", "a*b*c"},
      {"**x%Y*", "*x*"},
      {"50%-off%", "50%-off%"},  // "%" before anything but "%", "+" or a letter stays
      {"%1%é", "%1%é"},
  };
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(removalPatternOf(pattern), expected) << pattern;
}

}  // namespace
}  // namespace tarnwick::logging
