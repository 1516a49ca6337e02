/*
 * Encodes a log record as one line of JSON, appended to the caller's string. Text is scanned by
 * byte class, and stretches that need no change are copied in one piece between escapes. A record
 * without extra members is written from fixed text already in name order; otherwise all members
 * are gathered and sorted first.
 */
#include "logging/record.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "text/utf8.h"
#include "time/time_text.h"

namespace tarnwick::logging {
namespace {

// For each byte: 0 copied as it is, 1 escaped, 2 the lead of a multi-byte sequence (or invalid).
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int byte = 0; byte < 0x20; ++byte) classes[byte] = 1;
  for (unsigned char byte : {'"', '\\', '<', '>', '&'}) classes[byte] = 1;
  for (int byte = 0x80; byte < 0x100; ++byte) classes[byte] = 2;
  return classes;
}();

constexpr char kHexDigits[] = "0123456789abcdef";

void appendEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
  }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t runStart = 0;  // the bytes from here to `position` are copied unchanged
  std::size_t position = 0;
  while (position < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[position]);
    const std::uint8_t byteClass = kByteClass[byte];
    if (byteClass == 0) {
      ++position;
      continue;
    }
    if (byteClass == 1) {
      out.append(text, runStart, position - runStart);
      appendEscape(out, byte);
      runStart = ++position;
      continue;
    }
    const text::DecodedCodePoint decoded = text::decodeUtf8At(text, position);
    const bool lineSeparator = decoded.codePoint == 0x2028 || decoded.codePoint == 0x2029;
    if (decoded.valid && !lineSeparator) {
      // runStart stays put, so the whole sequence joins the run that is copied later.
      position += decoded.length;
      continue;
    }
    out.append(text, runStart, position - runStart);
    out += !decoded.valid ? "\\ufffd" : decoded.codePoint == 0x2028 ? "\\u2028" : "\\u2029";
    // Moves both positions past the replaced bytes, so the next copy leaves them out.
    runStart = position += decoded.length;
  }
  // Copies what follows the last escape; for empty text this appends nothing.
  out.append(text, runStart, position - runStart);
  out += '"';
}

void appendRecord(std::string& out, Level level, std::string_view message, std::chrono::local_seconds time,
                  ExtraMembers extra) {
  char timeText[time::kTimeTextCapacity];
  // This view points into timeText, so the buffer has to last until the record is written.
  const std::string_view timeValue(timeText,
                                   static_cast<std::size_t>(time::writeDateTime(timeText, time) - timeText));
  if (extra.empty()) {
    out += level == Level::Error ? R"({"level":"error","msg":)" : R"({"level":"info","msg":)";
    appendJsonString(out, message);
    out += R"(,"time":")";
    out += timeValue;
    out += "\"}\n";
    return;
  }
  // Sorting a copy leaves the caller's order alone.
  std::vector<ExtraMember> members(extra.begin(), extra.end());
  members.push_back({"level", level == Level::Error ? "error" : "info"});
  members.push_back({"msg", message});
  members.push_back({"time", timeValue});
  // The sort is not stable, so members with equal names would come out in no fixed order.
  std::ranges::sort(members, {}, &ExtraMember::name);
  char separator = '{';
  for (const ExtraMember& member : members) {
    out += separator;
    separator = ',';
    appendJsonString(out, member.name);
    out += ':';
    if (member.number) {
      // Written without quotes or checks, so "1.250" keeps its last zero and the caller must
      // supply text that is a valid JSON number.
      out += member.value;
    } else {
      appendJsonString(out, member.value);
    }
  }
  out += "}\n";
}

}  // namespace tarnwick::logging
