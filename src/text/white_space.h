#pragma once
// The Unicode White_Space property (13.0): used to split schedule fields and to trim table cells.

#include <string_view>

namespace tarnwick::text {

bool isWhiteSpace(char32_t codePoint);

// The text without leading and trailing White_Space characters. Invalid bytes are never white space.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace tarnwick::text
