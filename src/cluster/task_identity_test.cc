#include "cluster/task_identity.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::cluster {
namespace {

std::string hex(const std::array<std::uint8_t, 32>& digest) {
  std::string text;
  for (const std::uint8_t byte : digest) {
    constexpr char kHexDigits[] = "0123456789abcdef";
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0xf];
  }
  return text;
}

TEST(Sha256Test, GivesTheStandardsTestVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      // 448 bits: the padding's length no longer fits the last block, so a second one follows.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      // Whole blocks only, and a length past 2^23 bits.
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(sha256(c.message)), c.digest)
        << c.message.substr(0, 20) << " (" << c.message.size() << " bytes)";
  }
}

// Pinned, so that every system and every later version names a task as the instances already running do.
TEST(TaskIdentityTest, IsTheDigestOfTheExpressionAndTheCommandAsWritten) {
  EXPECT_EQ(taskIdentity("*/5 * * * *", "echo hello"),
            "f5cc09c394bc433f53754f91b7c1639b4686d510116b757282b9609325fa8a52");
  EXPECT_EQ(taskIdentity("0 9 * * 1-5", "backup --to \xc3\xa9t\xc3\xa9 \xe2\x9c\x93"),
            "b4ee90a2a4294c6c44e92b02e88edc128aaf3f8d45abb3573995cdad9a3bdb6e");
  // The line feed keeps the two parts apart.
  EXPECT_NE(taskIdentity("* * * * *", "a b"), taskIdentity("* * * * * a", "b"));
}

}  // namespace
}  // namespace tarnwick::cluster
