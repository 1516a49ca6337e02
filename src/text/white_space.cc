#include "text/white_space.h"

#include <algorithm>

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace tarnwick::text {

bool isWhiteSpace(char32_t codePoint) {
  if (codePoint < 0x80) return codePoint == ' ' || (codePoint >= 0x09 && codePoint <= 0x0D);
  const auto* begin = tables::kWhiteSpaceRanges;
  const auto* end = begin + tables::kWhiteSpaceRangeCount;
  const auto* range =
      std::upper_bound(begin, end, codePoint, [](char32_t value, const auto& r) { return value < r.first; });
  return range != begin && codePoint <= (range - 1)->last;
}

std::string_view trimWhiteSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const DecodedCodePoint decoded = decodeUtf8At(text, begin);
    if (!decoded.valid || !isWhiteSpace(decoded.codePoint)) break;
    begin += decoded.length;
  }
  // Walk forwards to find where the trailing run of white space starts: UTF-8 cannot be decoded
  // backwards safely when invalid bytes may be present.
  std::size_t end = begin;
  for (std::size_t offset = begin; offset < text.size();) {
    const DecodedCodePoint decoded = decodeUtf8At(text, offset);
    offset += decoded.length;
    if (!decoded.valid || !isWhiteSpace(decoded.codePoint)) end = offset;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tarnwick::text
