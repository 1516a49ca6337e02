/*
 * Lowers text one code point at a time: decode, map, encode again. ASCII is mapped directly, the
 * rest through a table searched by halves.
 */
#include "text/lowercase.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace tarnwick::text {

char32_t toLowerSimple(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<char32_t>(toAsciiLower(static_cast<char>(codePoint)));
  const auto* begin = tables::kLowercasePairs;
  const auto* end = begin + tables::kLowercasePairCount;
  // The pairs must be sorted by `from`. The search stops at the first pair not below the code
  // point, which may belong to another one.
  const auto* pair =
      std::lower_bound(begin, end, codePoint, [](const auto& p, char32_t value) { return p.from < value; });
  return (pair != end && pair->from == codePoint) ? pair->to : codePoint;
}

std::string lowerUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const DecodedCodePoint decoded = decodeUtf8At(text, offset);
    appendUtf8(out, toLowerSimple(decoded.codePoint));
    offset += decoded.length;
  }
  return out;
}

}  // namespace tarnwick::text
