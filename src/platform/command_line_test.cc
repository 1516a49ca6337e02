#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::platform {
namespace {

TEST(QuoteWindowsArgument, FollowsTheStartUpCodesSplittingRule) {
  const struct {
    std::string argument;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"/c", "/c"},
      {"echo", "echo"},
      {"echo hi", R"("echo hi")"},
      {"a\tb", "\"a\tb\""},
      {R"(echo "a b")", R"("echo \"a b\"")"},
      {R"(say"hi")", R"(say\"hi\")"},         // quotation marks without blanks: not enclosed
      {R"(C:\dir\file)", R"(C:\dir\file)"},   // backslashes alone stay as they are
      {R"(C:\my dir\)", R"("C:\my dir\\")"},  // a trailing run is doubled when enclosed
      {R"(C:\dir\)", R"(C:\dir\)"},           // ... and only then
      {R"(a\\"b c)", R"("a\\\\\"b c")"},      // the run before a quotation mark is doubled
      {R"(x\"y)", R"(x\\\"y)"},
      {R"(a\b c\\)", R"("a\b c\\\\")"},
      {"echo <a> & b", R"("echo <a> & b")"},
      {"line\nbreak", "line\nbreak"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteWindowsArgument(c.argument), c.quoted) << c.argument;
}

TEST(WindowsCommandLine, JoinsTheQuotedArgumentsBySpaces) {
  EXPECT_EQ(windowsCommandLine(std::vector<std::string>{"cmd", "/c", "echo hi"}), R"(cmd /c "echo hi")");
  EXPECT_EQ(windowsCommandLine(std::vector<std::string>{"cmd", "/c", ""}), R"(cmd /c "")");
  EXPECT_EQ(windowsCommandLine(std::vector<std::string>{"bash", "-c", "dir"}), "bash -c dir");
  EXPECT_EQ(windowsCommandLine(std::vector<std::string>{"cmd", "/c", R"(echo "a b")"}),
            R"(cmd /c "echo \"a b\"")");
}

}  // namespace
}  // namespace tarnwick::platform
