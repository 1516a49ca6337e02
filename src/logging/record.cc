#include "logging/record.h"

#include <array>
#include <cstdint>

#include "text/utf8.h"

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
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\u00";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
  }
}

void appendDigits(std::string& out, int value, int width) {
  char digits[12];
  int count = 0;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0 || count < width);
  if (value < 0) out += '-';
  while (count > 0) out += digits[--count];
}

// "YYYY-MM-DD HH:MM:SS", every field zero-padded.
void appendTime(std::string& out, std::chrono::local_seconds time) {
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  appendDigits(out, static_cast<int>(date.year()), 4);
  out += '-';
  appendDigits(out, static_cast<int>(static_cast<unsigned>(date.month())), 2);
  out += '-';
  appendDigits(out, static_cast<int>(static_cast<unsigned>(date.day())), 2);
  out += ' ';
  appendDigits(out, static_cast<int>(clock.hours().count()), 2);
  out += ':';
  appendDigits(out, static_cast<int>(clock.minutes().count()), 2);
  out += ':';
  appendDigits(out, static_cast<int>(clock.seconds().count()), 2);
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
      position += decoded.length;
      continue;
    }
    out.append(text, runStart, position - runStart);
    out += !decoded.valid ? "\\ufffd" : decoded.codePoint == 0x2028 ? "\\u2028" : "\\u2029";
    runStart = position += decoded.length;
  }
  out.append(text, runStart, position - runStart);
  out += '"';
}

void appendRecord(std::string& out, Level level, std::string_view message, std::chrono::local_seconds time) {
  out += level == Level::Error ? R"({"level":"error","msg":)" : R"({"level":"info","msg":)";
  appendJsonString(out, message);
  out += R"(,"time":")";
  appendTime(out, time);
  out += "\"}\n";
}

}  // namespace tarnwick::logging
