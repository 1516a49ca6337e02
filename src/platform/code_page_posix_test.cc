#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/code_page.h"

namespace tarnwick::platform {
namespace {

// Sets or removes an environment variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(CodePageTest, FirstNonEmptyLocaleVariableDecides) {
  struct Case {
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
    const ScopedVariable lcAll("LC_ALL", c.lcAll);
    const ScopedVariable lcCtype("LC_CTYPE", c.lcCtype);
    const ScopedVariable lang("LANG", c.lang);
    EXPECT_EQ(consoleOutputCodePage(), c.codePage)
        << c.lcAll.value_or("(unset)") << " " << c.lcCtype.value_or("(unset)") << " "
        << c.lang.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tarnwick::platform
