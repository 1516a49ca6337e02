#include "table/text_table.h"

#include <algorithm>

#include "text/white_space.h"

namespace tarnwick::table {
namespace {

// The length of the complete escape sequence whose introducer (of `introducerLength` bytes) starts
// at `offset`, or 0 when the sequence is not complete.
std::size_t escapeSequenceLength(std::string_view line, std::size_t offset, std::size_t introducerLength) {
  std::size_t end = offset + introducerLength;
  const auto byteIn = [&](unsigned char low, unsigned char high) {
    if (end >= line.size()) return false;
    const auto byte = static_cast<unsigned char>(line[end]);
    return byte >= low && byte <= high;
  };
  while (byteIn(0x30, 0x3F)) ++end;
  while (byteIn(0x20, 0x2F)) ++end;
  if (!byteIn(0x40, 0x7E)) return 0;
  return end + 1 - offset;
}

// The introducers are ASCII ESC "[" and U+009B, whose UTF-8 form C2 9B can only ever be read as that
// character, so the bytes can be scanned without decoding.
std::size_t introducerLengthAt(std::string_view line, std::size_t offset) {
  if (offset + 1 >= line.size()) return 0;
  if (line[offset] == '\x1B' && line[offset + 1] == '[') return 2;
  if (line[offset] == '\xC2' && line[offset + 1] == '\x9B') return 2;
  return 0;
}

bool isGraphicAscii(char c) { return c > ' ' && c < '\x7F'; }

// A line that begins and ends with a visible ASCII character has no white space to trim, which spares
// most lines a full decoding walk.
std::string_view trimLine(std::string_view line) {
  if (!line.empty() && isGraphicAscii(line.front()) && isGraphicAscii(line.back())) return line;
  return text::trimWhiteSpace(line);
}

struct PreparedLine {
  std::string_view text;  // trimmed, escape sequences kept
  std::size_t width;
};

struct PreparedCell {
  Alignment alignment;
  std::size_t firstLine;  // into Layout::lines
  std::size_t lineCount;
};

struct PreparedRow {
  std::size_t firstCell;  // into Layout::cells
  std::size_t cellCount;
  std::size_t height;  // lines of its tallest cell
};

// Every line of every cell measured once, kept in flat arrays: a table may have many thousands of rows.
struct Layout {
  std::vector<PreparedLine> lines;
  std::vector<PreparedCell> cells;
  std::vector<PreparedRow> rows;  // the header first
  std::vector<std::size_t> widths;
  std::size_t contentLines = 0;
  std::size_t textBytes = 0;  // bytes of all shown lines
};

void addRow(Layout& layout, const Row& row, EastAsianMode mode) {
  if (layout.widths.size() < row.size()) layout.widths.resize(row.size(), 0);
  PreparedRow prepared{layout.cells.size(), row.size(), 1};
  for (std::size_t column = 0; column < row.size(); ++column) {
    PreparedCell cell{row[column].alignment, layout.lines.size(), 0};
    std::string_view rest = row[column].text;
    while (true) {
      const std::size_t lineFeed = rest.find('\n');
      const std::string_view line = trimLine(rest.substr(0, lineFeed));
      const std::size_t width = visibleWidth(line, mode);
      layout.lines.push_back({line, width});
      layout.textBytes += line.size();
      layout.widths[column] = std::max(layout.widths[column], width);
      ++cell.lineCount;
      if (lineFeed == std::string_view::npos) break;
      rest.remove_prefix(lineFeed + 1);
    }
    prepared.height = std::max(prepared.height, cell.lineCount);
    layout.cells.push_back(cell);
  }
  layout.contentLines += prepared.height;
  layout.rows.push_back(prepared);
}

void appendRepeated(std::string& out, std::string_view piece, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out += piece;
}

void appendRule(std::string& out, const RuleStyle& rule, const std::vector<std::size_t>& widths) {
  out += rule.left;
  for (std::size_t column = 0; column < widths.size(); ++column) {
    if (column > 0) out += rule.joint;
    appendRepeated(out, rule.fill, widths[column] + 2);
  }
  out += rule.right;
}

void appendPlaced(std::string& out, const PreparedLine& line, Alignment alignment, std::size_t width) {
  const std::size_t padding = width > line.width ? width - line.width : 0;
  std::size_t before = 0;
  if (alignment == Alignment::kCenter) before = padding / 2;  // an odd space goes to the right
  if (alignment == Alignment::kRight) before = padding;
  out.append(before, ' ');
  out += line.text;
  out.append(padding - before, ' ');
}

void appendRowLines(std::string& out, const TableStyle& style, const Layout& layout, const PreparedRow& row) {
  static constexpr PreparedLine kEmptyLine{{}, 0};
  for (std::size_t lineIndex = 0; lineIndex < row.height; ++lineIndex) {
    out += '\n';
    out += style.contentLeft;
    for (std::size_t column = 0; column < layout.widths.size(); ++column) {
      if (column > 0) {
        out += ' ';
        out += style.contentSeparator;
      }
      out += ' ';
      if (column < row.cellCount) {
        const PreparedCell& cell = layout.cells[row.firstCell + column];
        const PreparedLine& line =
            lineIndex < cell.lineCount ? layout.lines[cell.firstLine + lineIndex] : kEmptyLine;
        appendPlaced(out, line, cell.alignment, layout.widths[column]);
      } else {
        out.append(layout.widths[column], ' ');
      }
    }
    out += ' ';
    out += style.contentRight;
  }
}

}  // namespace

std::size_t visibleWidth(std::string_view line, EastAsianMode mode) {
  if (line.find('\x1B') == std::string_view::npos && line.find("\xC2\x9B") == std::string_view::npos) {
    return displayWidth(line, mode);
  }
  std::string withoutEscapes;
  withoutEscapes.reserve(line.size());
  for (std::size_t offset = 0; offset < line.size();) {
    const std::size_t introducer = introducerLengthAt(line, offset);
    const std::size_t sequence = introducer > 0 ? escapeSequenceLength(line, offset, introducer) : 0;
    if (sequence > 0) {
      offset += sequence;
    } else {
      // Not a complete sequence: the introducer stays and the scan goes on after it.
      const std::size_t kept = introducer > 0 ? introducer : 1;
      withoutEscapes.append(line.substr(offset, kept));
      offset += kept;
    }
  }
  return displayWidth(withoutEscapes, mode);
}

std::string Table::render(EastAsianMode mode) const {
  Layout layout;
  std::size_t cellCount = header_.size();
  for (const Row& row : body_) cellCount += row.size();
  layout.cells.reserve(cellCount);
  layout.lines.reserve(cellCount);
  layout.rows.reserve(body_.size() + 1);
  addRow(layout, header_, mode);
  for (const Row& row : body_) addRow(layout, row, mode);

  // Room for every line at one byte per column plus the bytes by which the text outgrows its width;
  // the style pieces may take a few more.
  std::size_t lineBytes = 2 * layout.widths.size() + 4;
  for (const std::size_t width : layout.widths) lineBytes += width + 3;
  std::string out;
  out.reserve((layout.contentLines + 3) * lineBytes + layout.textBytes);

  appendRule(out, style_.top, layout.widths);
  appendRowLines(out, style_, layout, layout.rows.front());
  out += '\n';
  appendRule(out, style_.divider, layout.widths);
  for (std::size_t row = 1; row < layout.rows.size(); ++row)
    appendRowLines(out, style_, layout, layout.rows[row]);
  out += '\n';
  appendRule(out, style_.bottom, layout.widths);
  return out;
}

}  // namespace tarnwick::table
