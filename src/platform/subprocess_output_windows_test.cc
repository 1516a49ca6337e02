/*
 * Runs a table of byte strings and code pages through the conversion and compares each result with
 * the expected bytes.
 */
#include "platform/subprocess_output_windows.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::platform {
namespace {

// In the first case C4 opens a two-byte UTF-8 sequence that E3 cannot continue, so code page 936
// decodes the bytes; with code page 0 they stay.
TEST(SubprocessOutput, LegacyCodePageOutputBecomesUtf8AndUtf8StaysAsItIs) {
  const struct {
    const char* what;
    std::string bytes;
    std::uint32_t codePage;
    std::string expected;
  } cases[] = {
      {"GBK from a Chinese console", "\xC4\xE3\xBA\xC3\r\n", 936, "\u4F60\u597D\r\n"},
      {"Shift_JIS", "\x83\x65\x83\x58\x83\x67", 932, "\u30C6\u30B9\u30C8"},
      {"UTF-8 is never decoded again", "\u4F60\u597D\r\n", 936, "\u4F60\u597D\r\n"},
      {"ASCII", "exit 3\r\n", 936, "exit 3\r\n"},
      {"no code page known", "\xC4\xE3", 0, "\xC4\xE3"},
      {"Latin-1 console", "caf\xE9", 1252, "caf\u00E9"},
      {"empty", "", 936, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outputAsUtf8(c.bytes, c.codePage), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tarnwick::platform
