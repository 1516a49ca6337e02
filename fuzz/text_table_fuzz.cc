// The table renderer on any cells. Input: one byte whose lowest bit turns East Asian mode on and whose
// other bits vary the alignments, then the rows (the first is the header) separated by 0x1E, their cells
// by 0x1F. Every table has one line per cell line of its tallest cell in each row plus its three rules;
// and every line has the same display width whenever no cell holds a code point that joins a neighbour
// into one grapheme cluster (classes Extend, SpacingMark, ZWJ and Prepend) or begins an escape sequence
// (ESC, U+009B), since only those make a cell measured alone differ from the same cell inside its line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "table/grapheme.h"
#include "table/text_table.h"
#include "text/utf8.h"

namespace tarnwick::table {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

bool measuresAloneAsInItsLine(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    const text::DecodedCodePoint decoded = text::decodeUtf8At(text, offset);
    offset += decoded.length;
    if (decoded.codePoint == 0x1B || decoded.codePoint == 0x9B) return false;
    switch (graphemeProperty(decoded.codePoint)) {
      case GraphemeProperty::kExtend:
      case GraphemeProperty::kSpacingMark:
      case GraphemeProperty::kZwj:
      case GraphemeProperty::kPrepend:
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace
}  // namespace tarnwick::table

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::table;
  using tarnwick::fuzz::requireProperty;
  if (size == 0) return 0;
  const EastAsianMode mode = (data[0] & 1) != 0 ? EastAsianMode::kOn : EastAsianMode::kOff;
  const unsigned alignmentSeed = data[0] >> 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<Row> rows;
  std::size_t expectedLines = 3;
  bool uniformWidth = true;
  for (const std::string_view rowText : split(input, '\x1E')) {
    Row row;
    std::size_t height = 1;
    for (const std::string_view cellText : split(rowText, '\x1F')) {
      const auto alignment = static_cast<Alignment>((alignmentSeed + rows.size() + row.size()) % 3);
      row.push_back({alignment, std::string(cellText)});
      height = std::max<std::size_t>(height, std::count(cellText.begin(), cellText.end(), '\n') + 1);
      uniformWidth = uniformWidth && measuresAloneAsInItsLine(cellText);
    }
    rows.push_back(std::move(row));
    expectedLines += height;
  }
  Table table(kAsciiStyle, std::move(rows.front()));
  for (std::size_t i = 1; i < rows.size(); ++i) table.appendRow(std::move(rows[i]));
  const std::string rendered = table.render(mode);

  std::size_t lines = 0;
  std::size_t firstWidth = 0;
  std::string_view rest = rendered;
  for (;;) {
    const std::size_t end = rest.find('\n');
    const std::size_t width = visibleWidth(rest.substr(0, end), mode);
    if (lines++ == 0) firstWidth = width;
    if (uniformWidth) requireProperty(width == firstWidth, "every line has the same width");
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  requireProperty(lines == expectedLines,
                  "one line per cell line of each row's tallest cell, and three rules");
  return 0;
}
