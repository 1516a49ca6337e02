#pragma once
// The Unicode simple lowercase mapping (13.0), one code point to one code point.

#include <string>
#include <string_view>

namespace tarnwick::text {

char32_t toLowerSimple(char32_t codePoint);

// Lowers every code point of the text; an invalid byte becomes U+FFFD.
std::string lowerUtf8(std::string_view text);

}  // namespace tarnwick::text
