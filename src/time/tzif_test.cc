/*
 * Builds small zone files in memory and checks what parseTzif makes of them. sampleZone fills a
 * ZoneFile with a valid zone, a test changes the fields it is about, and bytes() then writes the
 * file with big-endian numbers. From version 2 on the same data is written twice, with 4-byte and
 * with 8-byte times, and the footer follows. Valid files are compared with the expected
 * transitions and offsets, and damaged ones must give no value.
 */
#include "time/tzif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/civil_time_testing.h"

namespace tarnwick::time {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

using testing::utc;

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
  // -1 stands for no override, because 0 is itself a count that a test writes.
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
    // Highest byte first: 3600 in four bytes is 00 00 0E 10. With a width of 4 the upper half of a
    // negative time is dropped, which leaves its 32-bit two's complement.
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
    // A leap record is one time and four more bytes, so 8 or 12 bytes. The parser has to step over
    // exactly that many to find what follows.
    for (std::uint32_t i = 0; i < leapCount; ++i) {
      put(out, 78796800 + i, timeWidth);
      put(out, i + 1, 4);
    }
    // Both indicator lists, one byte per type in each. Their length follows the types really
    // written, even where a header count is overridden.
    out += std::string(2 * types.size(), '\0');
  }
};

// Local mean time until 1903, then one hour east with daylight saving in 2020 and the rule from then on.
ZoneFile sampleZone() {
  ZoneFile file;
  // The first instant is -2106604800, just above the lowest 32-bit value of -2147483648, so the
  // 4-byte block can hold it too.
  file.transitions = {utc(1903, 4, 1).time_since_epoch().count(),
                      utc(2020, 3, 29, 1).time_since_epoch().count(),
                      utc(2020, 10, 25, 1).time_since_epoch().count()};
  // No transition leads to type 0; it shows up only as the offset before 1903.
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
  // July 2100 is past the last transition, so this answer comes from the rule text: STD-1 is one
  // hour east, and DST without an offset of its own is one hour more.
  EXPECT_EQ(data->rule->spanAt(utc(2100, 7, 1)).offset, seconds{7200});
}

TEST(Tzif, VersionsLeapSecondsAndEmptyFooters) {
  ZoneFile versionOne = sampleZone();
  // A zero version ends the file after the 4-byte block, so the same transitions must come from
  // there, and without a footer there is no rule.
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
  // EST5 is five hours west, and daylight time is an hour ahead of it: -18000 + 3600 = -14400.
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
  // Some of these cuts leave the 4-byte block whole. They are refused all the same, since a
  // version 2 file is not read from its first block alone.
  for (std::size_t length = 0; length < good.size(); ++length) {
    EXPECT_FALSE(parseTzif(good.substr(0, length)).has_value()) << "cut to " << length << " bytes";
  }

  // The change is made to a fresh sample, so no damage carries over into another case.
  const auto damaged = [](auto change) {
    ZoneFile file = sampleZone();
    change(file);
    return file.bytes();
  };
  std::string wrongMagic = good;
  wrongMagic[0] = 'X';
  std::string secondMagic = good;
  // Searching from 4 skips the first magic and finds the one in the second header.
  secondMagic[good.find("TZif", 4)] = 'X';
  // The character '1' is refused because version 1 is marked by a zero byte. Four types beside
  // three indicators already fail in the header. Index 3 is one past the last of three types, and
  // 93'600 and -90'000 each lie one second beyond the accepted offsets.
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

}  // namespace
}  // namespace tarnwick::time
