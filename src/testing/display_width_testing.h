#pragma once
// The display width by its definition, for checking the fast one: the text cut into grapheme clusters
// first, then each cluster as wide as its first code point that takes any room. Nothing is taken short.

#include <cstddef>
#include <string_view>

#include "table/display_width.h"

namespace tarnwick::testing {

std::size_t widthByDefinition(std::string_view text, table::EastAsianMode mode);

}  // namespace tarnwick::testing
