/*
 * Checks the base64 code in both directions against fixed pairs, and that decoding refuses
 * malformed text.
 */
#include "cluster/base64.h"

#include <gtest/gtest.h>

namespace tarnwick::cluster {
namespace {

TEST(Base64Test, EncodesAndDecodesEveryPadding) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  // The last case holds a zero byte, hence its explicit length.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe>?", 5), "AP/+Pj8="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64Test, RefusesWhatIsNotPaddedBase64) {
  // "Zg==Zg==" has a valid length but pads a group before the last.
  for (const char* text : {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "Zm 9", "Zm9v\n"}) {
    EXPECT_EQ(base64Decode(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace tarnwick::cluster
