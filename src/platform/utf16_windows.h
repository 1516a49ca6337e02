#pragma once
// Text at the Windows interfaces: the system speaks UTF-16, the rest of the program UTF-8.

#include <string>
#include <string_view>

namespace tarnwick::platform {

// Invalid UTF-8 becomes U+FFFD, one per bad byte, as everywhere in the program.
std::wstring wideFromUtf8(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string utf8FromWide(std::wstring_view text);

}  // namespace tarnwick::platform
