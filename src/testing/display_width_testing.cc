/*
 * Measures text in two passes: it decodes the UTF-8 into code points grouped by cluster, then adds
 * up one width per cluster.
 */
#include "testing/display_width_testing.h"

#include <algorithm>
#include <vector>

#include "table/grapheme.h"
#include "text/utf8.h"

namespace tarnwick::testing {

std::size_t widthByDefinition(std::string_view text, table::EastAsianMode mode) {
  std::vector<std::vector<char32_t>> clusters;
  table::GraphemeBreaker breaker;
  for (std::size_t offset = 0; offset < text.size();) {
    const text::DecodedCodePoint decoded = text::decodeUtf8At(text, offset);
    offset += decoded.length;
    // Asked for the first code point too, because the breaker judges each one by those it was
    // given before.
    const bool startsCluster = breaker.breaksBefore(table::graphemeProperty(decoded.codePoint));
    if (startsCluster || clusters.empty()) clusters.emplace_back();
    clusters.back().push_back(decoded.codePoint);
  }
  std::size_t total = 0;
  for (const std::vector<char32_t>& cluster : clusters) {
    const auto takesRoom = [mode](char32_t codePoint) { return codePointWidth(codePoint, mode) != 0; };
    const auto visible = std::find_if(cluster.begin(), cluster.end(), takesRoom);
    // A cluster adds one width at most, so "e" with a combining accent counts 1; one without a
    // visible code point adds nothing.
    if (visible != cluster.end()) total += codePointWidth(*visible, mode);
  }
  return total;
}

}  // namespace tarnwick::testing
