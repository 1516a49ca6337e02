#include "platform/tzif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/civil_date.h"

namespace tarnwick::platform {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

sys_seconds utc(std::int64_t year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return sys_seconds{seconds{daysFromCivil(year, month, day) * 86'400 + hour * 3600 + minute * 60 + second}};
}

// A small compiled zone file, written field by field, so that each test can damage exactly one thing.
struct ZoneFile {
  struct Type {
    std::int32_t offset;
    std::uint8_t isDst = 0;
  };
  char version = '2';
  std::vector<std::int64_t> transitions;
  std::vector<std::uint8_t> typeIndexes;
  std::vector<Type> types;
  std::string abbreviations = "LMT\0STD\0DST\0";
  std::uint32_t leapCount = 0;
  std::string footer = "\nSTD-1DST,M3.5.0,M10.5.0/3\n";
  // Counts written into the headers instead of the true ones, where a test sets them.
  std::int64_t typeCountOverride = -1;
  std::int64_t isStdCountOverride = -1;

  std::string bytes() const {
    std::string out = header();
    block(out, 4);
    if (version == '\0') return out;
    out += header();
    block(out, 8);
    return out + footer;
  }

 private:
  static void put(std::string& out, std::uint64_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
      out += static_cast<char>((value >> shift) & 0xFF);
  }

  std::string header() const {
    std::string out = "TZif";
    out += version;
    out += std::string(15, '\0');
    const std::uint64_t typeCount = typeCountOverride >= 0 ? typeCountOverride : types.size();
    put(out, types.size(), 4);  // UT/local indicators
    put(out, isStdCountOverride >= 0 ? isStdCountOverride : types.size(), 4);
    put(out, leapCount, 4);
    put(out, transitions.size(), 4);
    put(out, typeCount, 4);
    put(out, abbreviations.size(), 4);
    return out;
  }

  void block(std::string& out, int timeWidth) const {
    for (const std::int64_t at : transitions) put(out, static_cast<std::uint64_t>(at), timeWidth);
    for (const std::uint8_t index : typeIndexes) out += static_cast<char>(index);
    for (std::size_t i = 0; i < types.size(); ++i) {
      put(out, static_cast<std::uint32_t>(types[i].offset), 4);
      out += static_cast<char>(types[i].isDst);
      out += static_cast<char>(4 * std::min<std::size_t>(i, 2));
    }
    out += abbreviations;
    for (std::uint32_t i = 0; i < leapCount; ++i) {
      put(out, 78796800 + i, timeWidth);
      put(out, i + 1, 4);
    }
    out += std::string(2 * types.size(), '\0');
  }
};

// Local mean time until 1903, then one hour east with daylight saving in 2020 and the rule from then on.
ZoneFile sampleZone() {
  ZoneFile file;
  file.transitions = {utc(1903, 4, 1).time_since_epoch().count(),
                      utc(2020, 3, 29, 1).time_since_epoch().count(),
                      utc(2020, 10, 25, 1).time_since_epoch().count()};
  file.typeIndexes = {1, 2, 1};
  file.types = {{3208}, {3600}, {7200, 1}};
  return file;
}

TEST(Tzif, ReadsTransitionsOffsetsAndTheRule) {
  const auto data = parseTzif(sampleZone().bytes());
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->offsetBefore, seconds{3208});
  EXPECT_EQ(data->transitions,
            (std::vector<sys_seconds>{utc(1903, 4, 1), utc(2020, 3, 29, 1), utc(2020, 10, 25, 1)}));
  EXPECT_EQ(data->offsetsAfter, (std::vector<seconds>{seconds{3600}, seconds{7200}, seconds{3600}}));
  ASSERT_TRUE(data->rule.has_value());
  EXPECT_EQ(data->rule->spanAt(utc(2100, 7, 1)).offset, seconds{7200});
}

TEST(Tzif, VersionsLeapSecondsAndEmptyFooters) {
  ZoneFile versionOne = sampleZone();
  versionOne.version = '\0';
  ZoneFile withLeapSeconds = sampleZone();
  withLeapSeconds.leapCount = 3;
  ZoneFile emptyFooter = sampleZone();
  emptyFooter.footer = "\n\n";
  ZoneFile versionFour = sampleZone();
  versionFour.version = '4';
  const struct {
    const char* what;
    const ZoneFile& file;
    bool hasRule;
  } cases[] = {{"version 1", versionOne, false},
               {"leap seconds", withLeapSeconds, true},
               {"empty footer", emptyFooter, false},
               {"version 4", versionFour, true}};
  for (const auto& c : cases) {
    const auto data = parseTzif(c.file.bytes());
    ASSERT_TRUE(data.has_value()) << c.what;
    EXPECT_EQ(data->transitions.size(), 3u) << c.what;
    EXPECT_EQ(data->offsetsAfter.back(), seconds{3600}) << c.what;
    EXPECT_EQ(data->rule.has_value(), c.hasRule) << c.what;
  }

  // Only a rule, no transitions: the rule holds everywhere.
  ZoneFile ruleOnly;
  ruleOnly.types = {{-18000}};
  ruleOnly.footer = "\nEST5EDT,M3.2.0,M11.1.0\n";
  const auto data = parseTzif(ruleOnly.bytes());
  ASSERT_TRUE(data.has_value());
  EXPECT_TRUE(data->transitions.empty());
  EXPECT_EQ(data->rule->spanAt(utc(1950, 7, 1)).offset, seconds{-14400});
}

TEST(Tzif, ReadsOffsetsUpToTheFormatsBounds) {
  // Just under 26 hours east and just under 25 hours west: the extremes a zone file may hold.
  ZoneFile file = sampleZone();
  file.types[0].offset = -89'999;
  file.types[2].offset = 93'599;
  const auto data = parseTzif(file.bytes());
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->offsetBefore, seconds{-89'999});
  EXPECT_EQ(data->offsetsAfter, (std::vector<seconds>{seconds{3600}, seconds{93'599}, seconds{3600}}));
}

TEST(Tzif, DamagedFilesAreRefused) {
  const std::string good = sampleZone().bytes();
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_FALSE(parseTzif(good.substr(0, length)).has_value()) << "cut to " << length << " bytes";
  }

  const auto damaged = [](auto change) {
    ZoneFile file = sampleZone();
    change(file);
    return file.bytes();
  };
  std::string wrongMagic = good;
  wrongMagic[0] = 'X';
  std::string secondMagic = good;
  secondMagic[good.find("TZif", 4)] = 'X';
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wrong magic", wrongMagic},
      {"wrong magic of the 64-bit header", secondMagic},
      {"version 1", damaged([](ZoneFile& f) { f.version = '1'; })},
      {"no types", damaged([](ZoneFile& f) { f.typeCountOverride = 0; })},
      {"more types than written", damaged([](ZoneFile& f) { f.typeCountOverride = 4; })},
      {"indicator count not the type count", damaged([](ZoneFile& f) { f.isStdCountOverride = 2; })},
      {"type index out of range", damaged([](ZoneFile& f) { f.typeIndexes[1] = 3; })},
      {"transitions out of order",
       damaged([](ZoneFile& f) { std::swap(f.transitions[1], f.transitions[2]); })},
      {"repeated transition", damaged([](ZoneFile& f) { f.transitions[2] = f.transitions[1]; })},
      {"offset beyond a day", damaged([](ZoneFile& f) { f.types[2].offset = 93'600; })},
      {"offset of 25 hours west", damaged([](ZoneFile& f) { f.types[0].offset = -90'000; })},
      {"offset of the lowest 32-bit value", damaged([](ZoneFile& f) { f.types[0].offset = INT32_MIN; })},
      {"footer without its line feeds", damaged([](ZoneFile& f) { f.footer = "STD-1"; })},
      {"footer not closed", damaged([](ZoneFile& f) { f.footer = "\nSTD-1"; })},
      {"footer missing", damaged([](ZoneFile& f) { f.footer = ""; })},
      {"footer that is no rule", damaged([](ZoneFile& f) { f.footer = "\nnot a rule\n"; })},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parseTzif(c.bytes).has_value()) << c.what;
  }
}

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
}  // namespace tarnwick::platform
