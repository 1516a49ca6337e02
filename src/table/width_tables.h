#pragma once
// Tables generated from the Unicode data by tools/generate_width_tables.py. Every table is sorted by
// code point, and no two of its ranges overlap or touch.

#include <cstddef>

#include "table/grapheme.h"
#include "text/unicode_tables.h"

namespace tarnwick::table::tables {

using text::tables::CodePointRange;

struct GraphemeRange {
  char32_t first;
  char32_t last;
  GraphemeProperty property;
};

extern const CodePointRange kNonPrintingRanges[];
extern const std::size_t kNonPrintingRangesCount;
extern const CodePointRange kCombiningRanges[];
extern const std::size_t kCombiningRangesCount;
extern const CodePointRange kWideRanges[];
extern const std::size_t kWideRangesCount;
extern const CodePointRange kAmbiguousRanges[];
extern const std::size_t kAmbiguousRangesCount;
// Code points not covered have the property Other.
extern const GraphemeRange kGraphemeRanges[];
extern const std::size_t kGraphemeRangesCount;

// The last range whose first code point is not above `codePoint`, or `ranges` itself when there is
// none; a branch-free binary search, since the outcome of each step is unpredictable.
template <typename Range>
const Range* lastRangeStartingAtOrBefore(const Range* ranges, std::size_t count, char32_t codePoint) {
  const Range* base = ranges;
  while (count > 1) {
    const std::size_t half = count / 2;
    base = base[half].first <= codePoint ? base + half : base;
    count -= half;
  }
  return base;
}

inline bool contains(const CodePointRange* ranges, std::size_t count, char32_t codePoint) {
  const CodePointRange* range = lastRangeStartingAtOrBefore(ranges, count, codePoint);
  return range->first <= codePoint && codePoint <= range->last;
}

}  // namespace tarnwick::table::tables
