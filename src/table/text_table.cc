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

// The lines of one row, cell by cell. The table is measured in one pass and written in a second that
// measures again: keeping every line of a large table between the passes would cost more, in memory
// touched, than measuring twice.
class RowLines {
 public:
  void prepare(const Row& row, EastAsianMode mode) {
    lines_.clear();
    cellEnds_.clear();
    height_ = 1;
    for (const Cell& cell : row) {
      const std::size_t first = lines_.size();
      std::string_view rest = cell.text;
      while (true) {
        const std::size_t lineFeed = rest.find('\n');
        const std::string_view line = trimLine(rest.substr(0, lineFeed));
        lines_.push_back({line, visibleWidth(line, mode)});
        if (lineFeed == std::string_view::npos) break;
        rest.remove_prefix(lineFeed + 1);
      }
      cellEnds_.push_back(lines_.size());
      height_ = std::max(height_, lines_.size() - first);
    }
  }

  std::size_t cellCount() const { return cellEnds_.size(); }
  std::size_t height() const { return height_; }

  // The line of a cell at a line index, or an empty line below the cell's last.
  PreparedLine line(std::size_t cell, std::size_t index) const {
    const std::size_t first = cell == 0 ? 0 : cellEnds_[cell - 1];
    return first + index < cellEnds_[cell] ? lines_[first + index] : PreparedLine{{}, 0};
  }

  // The widest line of a cell.
  std::size_t width(std::size_t cell) const {
    std::size_t widest = 0;
    for (std::size_t i = cell == 0 ? 0 : cellEnds_[cell - 1]; i < cellEnds_[cell]; ++i) {
      widest = std::max(widest, lines_[i].width);
    }
    return widest;
  }

 private:
  std::vector<PreparedLine> lines_;
  std::vector<std::size_t> cellEnds_;  // one past each cell's last line
  std::size_t height_ = 1;
};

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

void appendRowLines(std::string& out, const TableStyle& style, const Row& row, const RowLines& lines,
                    const std::vector<std::size_t>& widths) {
  for (std::size_t lineIndex = 0; lineIndex < lines.height(); ++lineIndex) {
    out += '\n';
    out += style.contentLeft;
    for (std::size_t column = 0; column < widths.size(); ++column) {
      if (column > 0) {
        out += ' ';
        out += style.contentSeparator;
      }
      out += ' ';
      if (column < lines.cellCount()) {
        appendPlaced(out, lines.line(column, lineIndex), row[column].alignment, widths[column]);
      } else {
        out.append(widths[column], ' ');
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
  RowLines lines;
  std::vector<std::size_t> widths;
  std::size_t contentLines = 0;
  std::size_t textBytes = 0;
  const auto measure = [&](const Row& row) {
    lines.prepare(row, mode);
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], lines.width(column));
    }
    contentLines += lines.height();
    for (const Cell& cell : row) textBytes += cell.text.size();
  };
  measure(header_);
  for (const Row& row : body_) measure(row);

  // Room for every line at one byte per column plus the bytes by which the text outgrows its width;
  // the style pieces may take a few more.
  std::size_t lineBytes = 2 * widths.size() + 4;
  for (const std::size_t width : widths) lineBytes += width + 3;
  std::string out;
  out.reserve((contentLines + 3) * lineBytes + textBytes);

  const auto write = [&](const Row& row) {
    lines.prepare(row, mode);
    appendRowLines(out, style_, row, lines, widths);
  };
  appendRule(out, style_.top, widths);
  write(header_);
  out += '\n';
  appendRule(out, style_.divider, widths);
  for (const Row& row : body_) write(row);
  out += '\n';
  appendRule(out, style_.bottom, widths);
  return out;
}

}  // namespace tarnwick::table
