// Display width on any bytes. The printable-ASCII shortcut gives what a walk through every code point
// gives, and East Asian mode, which only widens ambiguous characters, never makes text narrower.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "table/display_width.h"
#include "table/grapheme.h"
#include "text/utf8.h"

namespace tarnwick::table {
namespace {

// The width without the shortcut: every code point through the cluster breaker.
std::size_t widthCodePointByCodePoint(std::string_view text, EastAsianMode mode) {
  std::size_t total = 0;
  std::size_t clusterWidth = 0;
  GraphemeBreaker breaker;
  for (std::size_t offset = 0; offset < text.size();) {
    const text::DecodedCodePoint decoded = text::decodeUtf8At(text, offset);
    offset += decoded.length;
    if (breaker.breaksBefore(graphemeProperty(decoded.codePoint))) {
      total += clusterWidth;
      clusterWidth = 0;
    }
    if (clusterWidth == 0) clusterWidth = codePointWidth(decoded.codePoint, mode);
  }
  return total + clusterWidth;
}

}  // namespace
}  // namespace tarnwick::table

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::table;
  using tarnwick::fuzz::requireProperty;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t narrow = displayWidth(text, EastAsianMode::kOff);
  const std::size_t wide = displayWidth(text, EastAsianMode::kOn);
  requireProperty(narrow == widthCodePointByCodePoint(text, EastAsianMode::kOff), "shortcut, mode off");
  requireProperty(wide == widthCodePointByCodePoint(text, EastAsianMode::kOn), "shortcut, mode on");
  requireProperty(wide >= narrow, "East Asian mode is never narrower");
  return 0;
}
