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

struct PreparedLine {
  std::string_view text;  // trimmed, escape sequences kept
  std::size_t width;
};

struct PreparedCell {
  Alignment alignment;
  std::vector<PreparedLine> lines;
  std::size_t width = 0;  // the widest line
};

PreparedCell prepareCell(const Cell& cell, EastAsianMode mode) {
  PreparedCell prepared{cell.alignment, {}};
  std::string_view rest = cell.text;
  while (true) {
    const std::size_t lineFeed = rest.find('\n');
    const std::string_view line = text::trimWhiteSpace(rest.substr(0, lineFeed));
    const std::size_t width = visibleWidth(line, mode);
    prepared.lines.push_back({line, width});
    prepared.width = std::max(prepared.width, width);
    if (lineFeed == std::string_view::npos) break;
    rest.remove_prefix(lineFeed + 1);
  }
  return prepared;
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

void appendRowLines(std::string& out, const TableStyle& style, const std::vector<PreparedCell>& row,
                    const std::vector<std::size_t>& widths) {
  std::size_t height = 1;
  for (const PreparedCell& cell : row) height = std::max(height, cell.lines.size());
  static const PreparedLine kEmptyLine{{}, 0};
  for (std::size_t lineIndex = 0; lineIndex < height; ++lineIndex) {
    out += '\n';
    out += style.contentLeft;
    for (std::size_t column = 0; column < widths.size(); ++column) {
      if (column > 0) {
        out += ' ';
        out += style.contentSeparator;
      }
      out += ' ';
      const bool hasCell = column < row.size();
      const bool hasLine = hasCell && lineIndex < row[column].lines.size();
      appendPlaced(out, hasLine ? row[column].lines[lineIndex] : kEmptyLine,
                   hasCell ? row[column].alignment : Alignment::kLeft, widths[column]);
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
  const auto prepareRow = [mode](const Row& row) {
    std::vector<PreparedCell> prepared;
    prepared.reserve(row.size());
    for (const Cell& cell : row) prepared.push_back(prepareCell(cell, mode));
    return prepared;
  };
  const std::vector<PreparedCell> header = prepareRow(header_);
  std::vector<std::vector<PreparedCell>> body;
  body.reserve(body_.size());
  for (const Row& row : body_) body.push_back(prepareRow(row));

  std::vector<std::size_t> widths;
  const auto widen = [&widths](const std::vector<PreparedCell>& row) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], row[column].width);
    }
  };
  widen(header);
  for (const auto& row : body) widen(row);

  std::string out;
  appendRule(out, style_.top, widths);
  appendRowLines(out, style_, header, widths);
  out += '\n';
  appendRule(out, style_.divider, widths);
  for (const auto& row : body) appendRowLines(out, style_, row, widths);
  out += '\n';
  appendRule(out, style_.bottom, widths);
  return out;
}

}  // namespace tarnwick::table
