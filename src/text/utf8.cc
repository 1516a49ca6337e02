/*
 * Encodes single code points, and repairs or checks whole texts by stepping through them with
 * decodeUtf8At. Each step advances by the decoded length, which is at least one, so the loops end.
 */
#include "text/utf8.h"

namespace tarnwick::text {

void appendUtf8(std::string& out, char32_t codePoint) {
  // Replaced before the length is chosen, so U+D800 leaves as the three bytes EF BF BD.
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) codePoint = kReplacementCharacter;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    // U+4E2D becomes E4 B8 AD: its top four bits, then two groups of six.
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::string replaceInvalidUtf8(std::string_view bytes) {
  std::string out;
  // Only a first estimate: each invalid byte grows to three.
  out.reserve(bytes.size());
  for (std::size_t offset = 0; offset < bytes.size();) {
    const DecodedCodePoint decoded = decodeUtf8At(bytes, offset);
    if (decoded.valid) {
      out.append(bytes.substr(offset, decoded.length));
    } else {
      appendUtf8(out, kReplacementCharacter);
    }
    offset += decoded.length;
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t offset = 0; offset < bytes.size();) {
    const DecodedCodePoint decoded = decodeUtf8At(bytes, offset);
    if (!decoded.valid) return false;
    offset += decoded.length;
  }
  return true;
}

}  // namespace tarnwick::text
