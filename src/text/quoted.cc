/*
 * Escapes byte by byte, so the bytes of a multi-byte UTF-8 sequence pass through unchanged.
 */
#include "text/quoted.h"

#include <cstdio>

namespace tarnwick::text {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 would otherwise compare below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace tarnwick::text
