#include "table/text_table.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::table {
namespace {

std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const std::string_view piece : pieces) out += piece;
  return out;
}

TEST(VisibleWidthTest, CompleteEscapeSequencesTakeNoColumns) {
  struct Case {
    std::string line;
    std::size_t width;
  };
  const Case cases[] = {
      {"\x1B[31mred\x1B[0m", 3},
      {"\x1B[1;31;42m\xE4\xB8\xAD", 2},
      {"\xC2\x9B"
       "31mred",
       3},               // the one-character introducer U+009B
      {"\x1B[?25l", 0},  // private parameter bytes
      {"\x1B[1 !q", 0},  // intermediate bytes before the final byte
      {"\x1B[~", 0},     // no parameters, only the final byte
      // Incomplete sequences: nothing is removed, the scan resumes after the introducer.
      {"\x1B[", 1},  // ESC counts 0, "[" counts 1
      {"\x1B[31", 3},
      {"\x1B[ 1m", 4},        // a parameter byte after an intermediate byte
      {"\x1B[31\x1B[0m", 3},  // the second sequence is still removed
      {"\x1B[\x1B[31mx", 2},
      {"\x1B", 0},
      {"\x1B"
       "x[31m",
       5},  // ESC without "[" introduces nothing
      {"\xC2\x9B", 0},
      {"\x9B"
       "31m",
       4},  // a lone 0x9B byte is invalid UTF-8, not U+009B
      {"\x1B[31m\x1B[", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(visibleWidth(c.line, EastAsianMode::kOff), c.width) << c.line;
}

const TableStyle kBoxStyle = {
    .top = {"a", "b", "c", "d"},
    .divider = {"e", "f", "g", "h"},
    .bottom = {"i", "j", "k", "l"},
    .contentLeft = "[",
    .contentSeparator = "!",
    .contentRight = "]",
};

TEST(TableTest, DrawsEveryPieceOfTheStyleAndEveryAlignment) {
  Table table(kBoxStyle,
              {{Alignment::kLeft, "left"}, {Alignment::kRight, "right"}, {Alignment::kCenter, "mid"}});
  table.appendRow({{Alignment::kLeft, "x"}, {Alignment::kRight, "y"}, {Alignment::kCenter, "wider"}});
  table.appendRow({{Alignment::kRight, "  z\n\n  last line  "}});  // fewer cells than the header
  EXPECT_EQ(table.render(EastAsianMode::kOff),
            "abbbbbbbbbbbcbbbbbbbcbbbbbbbd\n"
            "[ left      ! right !  mid  ]\n"
            "efffffffffffgfffffffgfffffffh\n"
            "[ x         !     y ! wider ]\n"
            "[         z !       !       ]\n"
            "[           !       !       ]\n"
            "[ last line !       !       ]\n"
            "ijjjjjjjjjjjkjjjjjjjkjjjjjjjl");
}

TEST(TableTest, WidthsFollowTheMode) {
  Table table(kAsciiStyle, {{Alignment::kCenter, "\u00B1"}});
  table.appendRow({{Alignment::kLeft, "\u00B0C"}});
  EXPECT_EQ(table.render(EastAsianMode::kOff),
            ".----.\n"
            "| \u00B1  |\n"
            "+----+\n"
            "| \u00B0C |\n"
            "'----'");
  EXPECT_EQ(table.render(EastAsianMode::kOn),
            ".-----.\n"
            "| \u00B1  |\n"
            "+-----+\n"
            "| \u00B0C |\n"
            "'-----'");
}

TEST(TableTest, HostileCellsAreMeasuredAndPrintedUnchanged) {
  const std::string hugeCell(1 << 20, 'w');
  std::string controls;
  for (char c = 1; c < 0x20; ++c) {
    if (c != '\n') controls += c;
  }
  Table table(kAsciiStyle, {{Alignment::kCenter, "h"}, {Alignment::kCenter, "i"}});
  table.appendRow({{Alignment::kLeft, hugeCell}, {Alignment::kCenter, concat({"x", controls, "\x7Fx"})}});
  table.appendRow({{Alignment::kRight, "\x80\xFF\xE4\xBD"}, {Alignment::kCenter, "\x1B[\xC2\x9B"}});
  const std::string rendered = table.render(EastAsianMode::kOff);
  // Columns: 1 MiB wide, and 2 for "x", the controls (0 each) and "x".
  const std::size_t lineLength = 2 + hugeCell.size() + 3 + 2 + 2;
  EXPECT_TRUE(rendered.starts_with(concat({".", std::string(hugeCell.size() + 2, '-'), ".----.\n"})));
  EXPECT_NE(rendered.find(concat({"| ", hugeCell, " | x", controls, "\x7Fx |\n"})), std::string::npos);
  // Four invalid bytes, one column each; the incomplete introducers leave "[" (1) and U+009B (0).
  // Six lines joined by five LFs; beyond one byte per column they hold the zero-width controls, DEL,
  // and ESC with U+009B.
  EXPECT_NE(rendered.find(
                concat({"| ", std::string(hugeCell.size() - 4, ' '), "\x80\xFF\xE4\xBD | \x1B[\xC2\x9B  |"})),
            std::string::npos);
  EXPECT_EQ(rendered.size(), 6 * lineLength + 5 + controls.size() + 1 + 3);
}

}  // namespace
}  // namespace tarnwick::table
