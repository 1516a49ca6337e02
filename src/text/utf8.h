#pragma once
// UTF-8 decoding shared by every subsystem. A byte at which no valid sequence begins (a stray
// continuation byte, a truncated or overlong sequence, an encoded surrogate, a value above U+10FFFF)
// decodes as one U+FFFD, and decoding resumes at the next byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedCodePoint {
  char32_t codePoint;   // U+FFFD for an invalid byte
  std::uint8_t length;  // bytes consumed, 1 to 4
  bool valid;           // false when the byte began no valid sequence
};

// Decodes the code point that starts at `offset` (which must be < bytes.size()).
inline DecodedCodePoint decodeUtf8At(std::string_view bytes, std::size_t offset) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byteAt(offset);
  if (lead < 0x80) return {lead, 1, true};
  const std::size_t remaining = bytes.size() - offset;
  const auto continuation = [&](std::size_t i) { return (byteAt(offset + i) & 0xC0) == 0x80; };
  constexpr DecodedCodePoint kInvalid{kReplacementCharacter, 1, false};
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (remaining < 2 || !continuation(1)) return kInvalid;
    return {static_cast<char32_t>(((lead & 0x1F) << 6) | (byteAt(offset + 1) & 0x3F)), 2, true};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (remaining < 3 || !continuation(1) || !continuation(2)) return kInvalid;
    const char32_t value = static_cast<char32_t>(((lead & 0x0F) << 12) | ((byteAt(offset + 1) & 0x3F) << 6) |
                                                 (byteAt(offset + 2) & 0x3F));
    if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) return kInvalid;
    return {value, 3, true};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (remaining < 4 || !continuation(1) || !continuation(2) || !continuation(3)) return kInvalid;
    const char32_t value =
        static_cast<char32_t>(((lead & 0x07) << 18) | ((byteAt(offset + 1) & 0x3F) << 12) |
                              ((byteAt(offset + 2) & 0x3F) << 6) | (byteAt(offset + 3) & 0x3F));
    if (value < 0x10000 || value > 0x10FFFF) return kInvalid;
    return {value, 4, true};
  }
  return kInvalid;
}

// Appends the UTF-8 form of a code point (surrogates and values above U+10FFFF become U+FFFD).
void appendUtf8(std::string& out, char32_t codePoint);

// The text with every invalid byte replaced by U+FFFD; valid sequences are copied unchanged.
std::string replaceInvalidUtf8(std::string_view bytes);

// True when every byte of the text belongs to a valid sequence.
bool isValidUtf8(std::string_view bytes);

}  // namespace tarnwick::text
