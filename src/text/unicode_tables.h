#pragma once
// Tables generated from the Unicode data by tools/generate_text_tables.py.

#include <cstddef>

namespace tarnwick::text::tables {

struct LowercasePair {
  char32_t from;
  char32_t to;
};

struct CodePointRange {
  char32_t first;
  char32_t last;
};

extern const LowercasePair kLowercasePairs[];
extern const std::size_t kLowercasePairCount;
extern const CodePointRange kWhiteSpaceRanges[];
extern const std::size_t kWhiteSpaceRangeCount;

}  // namespace tarnwick::text::tables
