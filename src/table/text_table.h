#pragma once
// A text table for a character console: a header row and body rows of aligned cells, every column as
// wide as its widest line in console columns, drawn with one-column style characters.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "table/display_width.h"

namespace tarnwick::table {

enum class Alignment { kLeft, kCenter, kRight };

// A cell's text may hold line feeds: each piece between them is one line of the cell.
struct Cell {
  Alignment alignment = Alignment::kLeft;
  std::string text;
};

using Row = std::vector<Cell>;

// The characters of one horizontal rule: "left" + fill per column, with "joint" between columns, + "right".
struct RuleStyle {
  std::string_view left;
  std::string_view fill;
  std::string_view joint;
  std::string_view right;
};

// Every piece is one console column wide; a content line puts one space on each side of its separators.
struct TableStyle {
  RuleStyle top;
  RuleStyle divider;  // under the header
  RuleStyle bottom;
  std::string_view contentLeft;
  std::string_view contentSeparator;
  std::string_view contentRight;
};

// Drawn with ASCII only, so that it lines up under any console code page.
inline constexpr TableStyle kAsciiStyle = {
    .top = {".", "-", ".", "."},
    .divider = {"+", "-", "+", "+"},
    .bottom = {"'", "-", "'", "'"},
    .contentLeft = "|",
    .contentSeparator = "|",
    .contentRight = "|",
};

class Table {
 public:
  Table(TableStyle style, Row header) : style_(style), header_(std::move(header)) {}

  void appendRow(Row row) { body_.push_back(std::move(row)); }

  // The table's lines joined by LF, without a line end after the last. Each line of a cell is shown
  // without its leading and trailing white space; rows with fewer cells than the widest row get
  // empty ones.
  std::string render(EastAsianMode mode) const;
  std::string render() const { return render(eastAsianMode()); }

 private:
  TableStyle style_;
  Row header_;
  std::vector<Row> body_;
};

// The width of a line as a console shows it: escape sequences (ESC "[" or U+009B, parameter bytes
// 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E) take no columns.
std::size_t visibleWidth(std::string_view line, EastAsianMode mode);

}  // namespace tarnwick::table
