#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnwick::platform {
namespace {

TEST(CodePageTest, LocaleNamesMapToCodePages) {
  struct Case {
    const char* locale;
    std::uint32_t codePage;
  };
  const Case cases[] = {
      // Character sets, in the spellings that locales use.
      {"zh_CN.GB2312", 936},
      {"zh_CN.gbk", 936},
      {"zh_CN.GB18030", 936},
      {"zh_CN.EUC-CN", 936},
      {"zh_CN.euccn", 936},
      {"zh_TW.BIG5", 950},
      {"zh_TW.Big5", 950},
      {"zh_HK.BIG5-HKSCS", 950},
      {"zh_HK.big5hkscs", 950},
      {"ja_JP.SJIS", 932},
      {"ja_JP.Shift_JIS", 932},
      {"ja_JP.shift-jis", 932},
      {"ja_JP.EUC-JP", 51932},
      {"ja_JP.eucJP", 51932},
      {"ko_KR.EUC-KR", 949},
      {"ko_KR.euckr", 949},
      // The character set decides, whatever the language.
      {"en_US.GBK", 936},
      {"zh_CN.UTF-8", 0},
      {"ja_JP.utf8", 0},
      {"zh_TW.ISO-8859-1", 0},
      // A modifier is not part of the character set.
      {"zh_CN.GBK@stroke", 936},
      {"ja_JP.eucJP@euro", 51932},
      {"zh_CN.UTF-8@pinyin", 0},
      // Without a character set, the language's default.
      {"zh_CN", 936},
      {"zh_TW", 950},
      {"zh_HK", 950},
      {"ja_JP", 51932},
      {"ko_KR", 949},
      {"zh_CN@stroke", 936},
      {"zh_SG", 0},
      {"zh", 0},
      {"en_US", 0},
      // Neither.
      {"C", 0},
      {"POSIX", 0},
      {"C.UTF-8", 0},
      {"", 0},
      {".", 0},
      {"@", 0},
      {"zh_CN.", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(codePageOfLocale(c.locale), c.codePage) << c.locale;
}

}  // namespace
}  // namespace tarnwick::platform
