#include "logging/record.h"

#include <gtest/gtest.h>

namespace tarnwick::logging {
namespace {

using namespace std::chrono;

std::string jsonString(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

TEST(RecordTest, StringsAreEscapedExactlyAsJsonWithHtmlAndLineSeparatorSafety) {
  struct Case {
    std::string input;
    std::string expected;  // without the surrounding quotes
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"say \"hi\" \\ back", R"(say \"hi\" \\ back)"},
      {"a\nb\rc\td", R"(a\nb\rc\td)"},
      {std::string("\x00\x01\x08\x0b\x0c\x1b\x1f", 7), R"(\u0000\u0001\u0008\u000b\u000c\u001b\u001f)"},
      {"<b> & </b>", R"(\u003cb\u003e \u0026 \u003c/b\u003e)"},
      {"\x7f ~ ' / =", "\x7f ~ ' / ="},  // DEL and other printables stay
      {"执行命令：", "执行命令："},      // valid UTF-8 is copied unchanged
      {"\xF0\x9F\x98\x80 \xC3\xA9", "\xF0\x9F\x98\x80 \xC3\xA9"},
      {"x\xE2\x80\xA8y\xE2\x80\xA9z", R"(x\u2028y\u2029z)"},     // U+2028, U+2029
      {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},  // their neighbours are not escaped
      {"\xC4\xE3\xBA\xC3", R"(\ufffd\ufffd\ufffd\ufffd)"},       // GBK bytes: one per invalid byte
      {"ok\xE4\xBD", R"(ok\ufffd\ufffd)"},                       // truncated sequence at the end
      {"\xED\xA0\x80!", R"(\ufffd\ufffd\ufffd!)"},               // encoded surrogate
      {"\xC0\xAF\"", R"(\ufffd\ufffd\")"},                       // overlong, then an escape
      {"\xE0\x80\xAF", R"(\ufffd\ufffd\ufffd)"},                 // overlong in three bytes
      {"\xE0\x9F\xBF", R"(\ufffd\ufffd\ufffd)"},                 // U+07FF in three bytes: still overlong
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jsonString(c.input), "\"" + c.expected + "\"") << c.input;
  }
}

TEST(RecordTest, RecordIsCompactOrderedAndEndsInOneLineFeed) {
  std::string out;
  const local_seconds time = local_days{2024y / March / 5} + 14h + 3min + 9s;
  appendRecord(out, Level::Info, "执行命令： echo hi 输出： hi\r\n", time);
  EXPECT_EQ(out,
            "{\"level\":\"info\",\"msg\":\"执行命令： echo hi 输出： hi\\r\\n\",\"time\":\"2024-03-05 "
            "14:03:09\"}\n");

  out.clear();
  appendRecord(out, Level::Error, "exit status 1", local_days{987y / January / 2} + 3h + 4min + 5s);
  EXPECT_EQ(out, "{\"level\":\"error\",\"msg\":\"exit status 1\",\"time\":\"0987-01-02 03:04:05\"}\n");
}

// Extra members take their place among the three by name; texts are escaped, numbers written as they are.
TEST(RecordTest, ExtraMembersAreSortedInAmongTheThree) {
  std::string out;
  const local_seconds time = local_days{2024y / March / 5} + 14h + 3min + 9s;
  const ExtraMember extra[] = {{"took", "1.250", true},
                               {"task", "3", true},
                               {"cmd", "a \"b\" <c>"},
                               {"schedule", "*/5 * * * *"},
                               {"name", "db"}};
  appendRecord(out, Level::Error, "exit status 1", time, extra);
  EXPECT_EQ(out, R"({"cmd":"a \"b\" \u003cc\u003e","level":"error","msg":"exit status 1","name":"db",)"
                 R"("schedule":"*/5 * * * *","task":3,"time":"2024-03-05 14:03:09","took":1.250})"
                 "\n");
}

}  // namespace
}  // namespace tarnwick::logging
