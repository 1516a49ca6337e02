/*
 * Checks the cluster breaker and the property lookup against Unicode data. Each conformance line
 * is parsed into code points and expected break flags, then replayed through graphemeProperty()
 * and a GraphemeBreaker, so a mismatch may come from either. A second test checks the lookup alone
 * on chosen code points, which helps to tell the two apart.
 */
#include "table/grapheme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick::table {
namespace {

// One line of the conformance file: the code points, and for each whether a cluster begins with it.
struct BreakCase {
  std::string line;
  std::vector<char32_t> codePoints;
  std::vector<bool> breaksBefore;
};

// A line "÷ 0020 × 0308 ÷" yields the code points 0x20 and 0x308 with the flags true and false;
// the closing mark has no code point after it and is dropped. Lines holding only a comment yield
// no code points and are skipped. A file that cannot be opened gives an empty result, not an
// error.
std::vector<BreakCase> readConformanceCases() {
  std::ifstream file(TARNWICK_UNICODE_DATA "/GraphemeBreakTest-12.0.0.txt");
  std::vector<BreakCase> cases;
  std::string line;
  while (std::getline(file, line)) {
    const std::string content = line.substr(0, line.find('#'));
    std::istringstream tokens(content);
    BreakCase breakCase{line, {}, {}};
    bool breakPending = false;
    for (std::string token; tokens >> token;) {
      if (token == "\xC3\xB7") {  // ÷
        breakPending = true;
      } else if (token == "\xC3\x97") {  // ×
        breakPending = false;
      } else {
        breakCase.codePoints.push_back(static_cast<char32_t>(std::stoul(token, nullptr, 16)));
        breakCase.breaksBefore.push_back(breakPending);
      }
    }
    if (!breakCase.codePoints.empty()) cases.push_back(std::move(breakCase));
  }
  return cases;
}

TEST(GraphemeTest, PassesEveryConformanceCase) {
  const std::vector<BreakCase> cases = readConformanceCases();
  // Without this check an unreadable file would leave the loop below nothing to compare, and the
  // test would pass.
  ASSERT_EQ(cases.size(), 602u) << "the conformance file was not read completely";
  for (const BreakCase& breakCase : cases) {
    // The breaker carries state from one code point to the next, so each case needs a fresh one.
    GraphemeBreaker breaker;
    for (std::size_t i = 0; i < breakCase.codePoints.size(); ++i) {
      EXPECT_EQ(breaker.breaksBefore(graphemeProperty(breakCase.codePoints[i])), breakCase.breaksBefore[i])
          << breakCase.line << " (before code point " << i << ")";
    }
  }
}

TEST(GraphemeTest, PropertiesAtTableEdges) {
  struct Case {
    char32_t codePoint;
    GraphemeProperty property;
  };
  // Values below 0x80 are answered without the range table; the others go through it. U+D7A3 and
  // U+D7A4 lie on either side of the end of the Hangul syllables.
  const Case cases[] = {
      {U'\r', GraphemeProperty::kCr},
      {U'\n', GraphemeProperty::kLf},
      {0x00, GraphemeProperty::kControl},
      {0x7F, GraphemeProperty::kControl},
      {U'a', GraphemeProperty::kOther},
      {0x0300, GraphemeProperty::kExtend},
      {0x0600, GraphemeProperty::kPrepend},
      {0x1100, GraphemeProperty::kL},
      {0x1160, GraphemeProperty::kV},
      {0x11A8, GraphemeProperty::kT},
      {0xAC00, GraphemeProperty::kLv},
      {0xAC01, GraphemeProperty::kLvt},
      {0xD7A3, GraphemeProperty::kLvt},
      {0xD7A4, GraphemeProperty::kOther},
      {0x200D, GraphemeProperty::kZwj},
      {0x00A9, GraphemeProperty::kExtendedPictographic},
      {0x1F1E6, GraphemeProperty::kRegionalIndicator},
      {0x1F3FB, GraphemeProperty::kExtend},  // emoji modifiers extend their base
      {0x4E00, GraphemeProperty::kOther},
      {0xE0020, GraphemeProperty::kExtend},
      {0x10FFFF, GraphemeProperty::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graphemeProperty(c.codePoint), c.property)
        << std::hex << static_cast<std::uint32_t>(c.codePoint);
  }
}

}  // namespace
}  // namespace tarnwick::table
