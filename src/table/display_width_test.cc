#include "table/display_width.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "testing/display_width_testing.h"
#include "testing/environment_testing.h"
#include "testing/platform_traits.h"
#include "text/utf8.h"

namespace tarnwick::table {
namespace {

struct WidthCase {
  std::string text;
  std::size_t narrow;  // East Asian mode off
  std::size_t wide;    // East Asian mode on
};

void expectWidths(const std::vector<WidthCase>& cases) {
  for (const WidthCase& c : cases) {
    EXPECT_EQ(displayWidth(c.text, EastAsianMode::kOff), c.narrow) << "off: " << c.text;
    EXPECT_EQ(displayWidth(c.text, EastAsianMode::kOn), c.wide) << "on: " << c.text;
  }
}

TEST(DisplayWidthTest, CharacterClasses) {
  expectWidths({
      {"", 0, 0},
      {"echo hello", 10, 10},
      {"任务ID", 6, 6},
      {"表达式", 6, 6},
      {"执行命令", 8, 8},
      {"错误信息", 8, 8},
      {"\u00B12\u00B0", 3, 5},                             // ±2°: both signs are ambiguous
      {"\uFF71", 1, 1},                                    // halfwidth katakana
      {"\uFF01", 2, 2},                                    // fullwidth exclamation mark
      {"\u3000", 2, 2},                                    // ideographic space
      {"\u3400\u4DBF\u9FFF\U0002A6DF\U0003FFFD", 10, 10},  // ideographs, assigned or not
      {"\u303F", 1, 1},                // a neutral character inside a wide block of symbols
      {"\u00E9", 1, 2},                // é is ambiguous
      {"\U000F0000\U0010FFFD", 2, 4},  // private use planes are ambiguous
      {"\u00AD", 0, 0},                // soft hyphen: ambiguous, yet non-printing wins
      {"\u3099", 0, 0},                // wide, yet combining wins
      {"a\tb", 2, 2},
      {"\r", 0, 0},
      {"\u200B", 0, 0},
      {"\uFEFF", 0, 0},
      {"\u2028\u202E\u206F", 0, 0},
      {"\u0085", 0, 0},  // a C1 control
  });
}

TEST(DisplayWidthTest, ClustersTakeTheWidthOfTheirFirstVisibleCodePoint) {
  expectWidths({
      {"e\u0301", 1, 1},
      {"\u0301", 0, 0},  // a mark at the start is a cluster of its own
      {"\u0301a", 1, 1},
      {"e\u0301e\u0301", 2, 2},
      {"\u00E9\u0301", 1, 2},
      {"\u1100\u1161\u11A8", 2, 2},  // jamo spelling one syllable
      {"\uAC00", 2, 2},
      {"\uAC00\u11A8", 2, 2},  // LV + T
      {"\u2764\uFE0F", 1, 1},
      {"\uFE0F", 1, 2},  // a lone variation selector is ambiguous
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2, 2},
      {"\U0001F44D\U0001F3FD", 2, 2},  // emoji with skin tone modifier
      {"\U0001F1E8\U0001F1F3", 1, 1},  // one flag
      {"\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8", 2, 2},
      {"\U0001F1E8\U0001F1F3\U0001F1FA", 2, 2},  // a lone indicator after a pair
      {"\u0600a", 1, 1},                         // a Prepend joins the letter after it
      {"\u070Fa", 1, 1},  // ... and when the Prepend is invisible, the letter gives the width
      {"\u070F\u4E00", 2, 2},
      {"\u0600\x01", 1, 1},  // a control always stands alone
      {"ab\u0600cd", 4, 4},
      {"\r\n", 0, 0},
      {"\x01\u0301", 0, 0},
      {"a\u200D\U0001F469", 3, 3},  // no emoji before the joiner: two clusters
  });
}

TEST(DisplayWidthTest, InvalidBytesCountAsReplacementCharacters) {
  expectWidths({
      {"a\xFF"
       "b",
       3, 4},
      {"\x80", 1, 2},  // lone continuation byte
      {"\x80\xBF\x80", 3, 6},
      {"\xE4\xBD", 2, 4},  // truncated: one per byte
      {"\xF0\x9F\x98", 3, 6},
      {"\xC0\xAF", 2, 4},          // overlong
      {"\xED\xA0\x80", 3, 6},      // encoded surrogate
      {"\xF4\x90\x80\x80", 4, 8},  // above U+10FFFF
      {"\xCC", 1, 2},              // lead byte at the end
      {"e\xCC\x81\xCC", 2, 3},
  });
}

TEST(DisplayWidthTest, EveryControlCharacterIsZero) {
  for (char32_t c = 0; c < 0xA0; ++c) {
    if (c == 0x20) c = 0x7F;
    std::string text;
    text::appendUtf8(text, c);
    EXPECT_EQ(displayWidth(text, EastAsianMode::kOn), 0u) << static_cast<std::uint32_t>(c);
    EXPECT_EQ(displayWidth("x" + text + "y", EastAsianMode::kOff), 2u) << static_cast<std::uint32_t>(c);
  }
}

TEST(DisplayWidthTest, AgreesWithTheWidthByDefinition) {
  const std::vector<std::string> pieces = {
      "a",      "bc ",    "\t",         "\r",     "\n",     "\x1B",       "\u0600", "\u070F",
      "\u0301", "\u200D", "\U0001F469", "\u2764", "\uFE0F", "\U0001F1E8", "\u1100", "\u1161",
      "\u11A8", "\uAC00", "\u00B1",     "\u4E2D", "\xFF",   "\xE4\xBD",   "\u0903", "\u00AD",
  };
  std::mt19937 random(20240601);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += pieces[pick(random)];
    for (const EastAsianMode mode : {EastAsianMode::kOff, EastAsianMode::kOn}) {
      ASSERT_EQ(displayWidth(text, mode), testing::widthByDefinition(text, mode)) << text;
    }
  }
}

TEST(DisplayWidthTest, ArbitraryBytesNeverTakeMoreThanTwoColumnsEach) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text(1 << 20, '\0');
  for (char& c : text) c = static_cast<char>(byte(random));
  EXPECT_LE(displayWidth(text, EastAsianMode::kOn), 2 * text.size());
  EXPECT_LE(displayWidth(text, EastAsianMode::kOff), text.size());
}

TEST(EastAsianModeTest, OverrideValues) {
  struct Case {
    std::optional<std::string> value;
    std::optional<EastAsianMode> mode;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},  {"", std::nullopt},
      {"1", EastAsianMode::kOn},     {"0", EastAsianMode::kOff},
      {"true", EastAsianMode::kOff}, {" 1", EastAsianMode::kOff},
      {"1 ", EastAsianMode::kOff},   {"11", EastAsianMode::kOff},
      {"on", EastAsianMode::kOff},
  };
  for (const Case& c : cases)
    EXPECT_EQ(eastAsianModeFromOverride(c.value), c.mode) << c.value.value_or("(unset)");
}

TEST(EastAsianModeTest, CodePages) {
  for (const std::uint32_t codePage : {932u, 936u, 949u, 950u, 51932u}) {
    EXPECT_EQ(eastAsianModeForCodePage(codePage), EastAsianMode::kOn) << codePage;
  }
  for (const std::uint32_t codePage : {0u, 437u, 850u, 1252u, 65001u, 20932u, 51949u, 54936u}) {
    EXPECT_EQ(eastAsianModeForCodePage(codePage), EastAsianMode::kOff) << codePage;
  }
}

TEST(EastAsianModeTest, StartUpReadsTheOverrideBeforeTheCodePage) {
  using testing::ScopedEnvironmentVariable;
  // `mode` is what Linux decides: an unset or empty override leaves it to the locale's character set.
  struct Case {
    std::optional<std::string> override;
    std::string locale;
    EastAsianMode mode;
  };
  const Case cases[] = {
      {"1", "C", EastAsianMode::kOn},
      {"0", "zh_CN.GBK", EastAsianMode::kOff},
      {"true", "ja_JP.SJIS", EastAsianMode::kOff},
      {"", "ja_JP.SJIS", EastAsianMode::kOn},
      {"", "en_US.UTF-8", EastAsianMode::kOff},
      {std::nullopt, "ko_KR.EUC-KR", EastAsianMode::kOn},
      {std::nullopt, "zh_CN.UTF-8", EastAsianMode::kOff},
  };
  const ScopedEnvironmentVariable lcCtype("LC_CTYPE", std::nullopt);
  const ScopedEnvironmentVariable lang("LANG", std::nullopt);
  for (const Case& c : cases) {
    {
      const ScopedEnvironmentVariable overrideVariable(kEastAsianOverrideVariable, c.override);
      const ScopedEnvironmentVariable lcAll("LC_ALL", c.locale);
      initEastAsianMode();
    }
    EastAsianMode expected = c.mode;
    // Where the locale variables mean nothing (Windows), an open decision is the console code page's.
    if (!testing::codePageFollowsLocaleVariables() && c.override.value_or("").empty()) {
      expected = eastAsianModeForCodePage(platform::consoleOutputCodePage());
    }
    EXPECT_EQ(eastAsianMode(), expected) << c.override.value_or("(unset)") << " " << c.locale;
    EXPECT_EQ(displayWidth("\u00B1"), expected == EastAsianMode::kOn ? 2u : 1u);
  }
}

}  // namespace
}  // namespace tarnwick::table
