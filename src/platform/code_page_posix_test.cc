/*
 * Checks which of LC_ALL, LC_CTYPE and LANG decides the console's code page on POSIX systems, by
 * setting all three for each case and asking consoleOutputCodePage.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/code_page.h"
#include "testing/environment_testing.h"

namespace tarnwick::platform {
namespace {

using testing::ScopedEnvironmentVariable;

TEST(CodePageTest, FirstNonEmptyLocaleVariableDecides) {
  struct Case {
    // No value stands for a variable that is not set, as distinct from one set to an empty string;
    // the look-up passes over both.
    std::optional<std::string> lcAll;
    std::optional<std::string> lcCtype;
    std::optional<std::string> lang;
    std::uint32_t codePage;
  };
  const Case cases[] = {
      {"zh_CN.GBK", "ja_JP.SJIS", "ko_KR.EUC-KR", 936},
      {std::nullopt, "ja_JP.SJIS", "ko_KR.EUC-KR", 932},
      {"", "", "ko_KR.EUC-KR", 949},
      {"C.UTF-8", "ja_JP.SJIS", "ko_KR.EUC-KR", 0},  // a set, non-East-Asian locale still wins
      {std::nullopt, std::nullopt, std::nullopt, 0},
      {"", "", "", 0},
  };
  for (const Case& c : cases) {
    // These are named objects so that they last until the end of the loop body; as temporaries
    // they would be gone before the check below.
    const ScopedEnvironmentVariable lcAll("LC_ALL", c.lcAll);
    const ScopedEnvironmentVariable lcCtype("LC_CTYPE", c.lcCtype);
    const ScopedEnvironmentVariable lang("LANG", c.lang);
    EXPECT_EQ(consoleOutputCodePage(), c.codePage)
        << c.lcAll.value_or("(unset)") << " " << c.lcCtype.value_or("(unset)") << " "
        << c.lang.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tarnwick::platform
