#include <gtest/gtest.h>

#include "text/lowercase.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace tarnwick::text {
namespace {

TEST(Utf8Test, EachInvalidByteBecomesOneReplacementCharacter) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD"},  // valid CJK copied unchanged
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\x80\x80", fffd + fffd},  // stray continuation bytes
      {"\xE4\xBD"
       "a",
       fffd + fffd + "a"},                              // truncated sequence: one per byte
      {"\xC0\xAF", fffd + fffd},                        // overlong
      {"\xE0\x80\xAF", fffd + fffd + fffd},             // overlong in three bytes
      {"\xE0\x9F\xBF", fffd + fffd + fffd},             // U+07FF in three bytes: still overlong
      {"\xED\xA0\x80", fffd + fffd + fffd},             // encoded surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},         // U+1F600
      {"\xE4", fffd},                                   // sequence cut at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replaceInvalidUtf8(c.input), c.expected) << c.input;
    EXPECT_EQ(isValidUtf8(c.input), c.input == c.expected) << c.input;
  }
}

TEST(Utf8Test, AppendRoundTripsEveryScalarValueLength) {
  for (char32_t codePoint : {U'A', U'\u00E9', U'\u4E2D', U'\U0001F600', U'\U0010FFFF'}) {
    std::string encoded;
    appendUtf8(encoded, codePoint);
    const DecodedCodePoint decoded = decodeUtf8At(encoded, 0);
    EXPECT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.codePoint, codePoint);
    EXPECT_EQ(decoded.length, encoded.size());
  }
  std::string surrogate;
  appendUtf8(surrogate, 0xD800);
  EXPECT_EQ(surrogate, "\xEF\xBF\xBD");
}

TEST(WhiteSpaceTest, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_TRUE(isWhiteSpace(U'\u3000'));
  EXPECT_TRUE(isWhiteSpace(U'\u0085'));
  EXPECT_TRUE(isWhiteSpace(U'\u00A0'));
  EXPECT_FALSE(isWhiteSpace(U'\u200B'));  // zero width space is not White_Space
  EXPECT_FALSE(isWhiteSpace(U'\uFEFF'));
  EXPECT_EQ(trimWhiteSpace(" \t\r\n a b \xE3\x80\x80"), "a b");
  EXPECT_EQ(trimWhiteSpace("\xC2\x85x\xC2\xA0"), "x");
  EXPECT_EQ(trimWhiteSpace("   "), "");
  EXPECT_EQ(trimWhiteSpace(" \xFF "), "\xFF");
}

TEST(LowercaseTest, SimpleMappingCoversAsciiAndBeyond) {
  EXPECT_EQ(lowerUtf8("APP.Crontab_CMD"), "app.crontab_cmd");
  EXPECT_EQ(lowerUtf8("\xC3\x84\xCE\xA3"), "\xC3\xA4\xCF\x83");  // Ä Σ -> ä σ
  EXPECT_EQ(toLowerSimple(U'\u0130'), U'\u0069');                // İ maps to i in the simple mapping
  EXPECT_EQ(toLowerSimple(U'\u212A'), U'\u006B');                // Kelvin sign
  EXPECT_EQ(toLowerSimple(U'\u4E2D'), U'\u4E2D');
  EXPECT_EQ(lowerUtf8("A\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tarnwick::text
