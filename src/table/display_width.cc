#include "table/display_width.h"

#include <atomic>

#include "platform/code_page.h"
#include "platform/environment.h"
#include "table/grapheme.h"
#include "table/width_tables.h"
#include "text/utf8.h"

namespace tarnwick::table {
namespace {

// Written once at start-up and only read afterwards; atomic so that a reader on any thread is sound.
std::atomic<EastAsianMode> processMode{EastAsianMode::kOff};

bool isPrintableAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

}  // namespace

void initEastAsianMode() {
  const std::optional<EastAsianMode> overridden =
      eastAsianModeFromOverride(platform::environmentVariable(kEastAsianOverrideVariable));
  // The code page is asked only when the variable leaves the decision open.
  const EastAsianMode mode =
      overridden ? *overridden : eastAsianModeForCodePage(platform::consoleOutputCodePage());
  processMode.store(mode, std::memory_order_relaxed);
}

EastAsianMode eastAsianMode() { return processMode.load(std::memory_order_relaxed); }

std::optional<EastAsianMode> eastAsianModeFromOverride(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return *value == "1" ? EastAsianMode::kOn : EastAsianMode::kOff;
}

EastAsianMode eastAsianModeForCodePage(std::uint32_t codePage) {
  switch (codePage) {
    case 932:    // Japanese (Shift JIS)
    case 936:    // Simplified Chinese (GBK)
    case 949:    // Korean (Unified Hangul Code)
    case 950:    // Traditional Chinese (Big5)
    case 51932:  // Japanese (EUC)
      return EastAsianMode::kOn;
    default:
      return EastAsianMode::kOff;
  }
}

std::size_t codePointWidth(char32_t codePoint, EastAsianMode mode) {
  if (codePoint < 0x80) return isPrintableAscii(static_cast<unsigned char>(codePoint)) ? 1 : 0;
  using namespace tables;
  if (contains(kNonPrintingRanges, kNonPrintingRangesCount, codePoint) ||
      contains(kCombiningRanges, kCombiningRangesCount, codePoint)) {
    return 0;
  }
  if (contains(kWideRanges, kWideRangesCount, codePoint)) return 2;
  if (mode == EastAsianMode::kOn && contains(kAmbiguousRanges, kAmbiguousRangesCount, codePoint)) return 2;
  return 1;
}

std::size_t displayWidth(std::string_view text, EastAsianMode mode) {
  std::size_t total = 0;         // widths of the finished clusters
  std::size_t clusterWidth = 0;  // width of the cluster in progress: that of its first visible code point
  GraphemeBreaker breaker;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    // Printable ASCII is the common case: each such character begins a cluster of width 1 (unless a
    // Prepend character precedes it), and whatever may join it later cannot change that width.
    if (isPrintableAscii(byte) && !breaker.afterPrepend()) {
      const std::size_t runStart = offset;
      do {
        ++offset;
      } while (offset < text.size() && isPrintableAscii(static_cast<unsigned char>(text[offset])));
      total += clusterWidth + (offset - runStart - 1);
      clusterWidth = 1;
      breaker.skippedPrintableAscii();
      continue;
    }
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

std::size_t displayWidth(std::string_view text) { return displayWidth(text, eastAsianMode()); }

}  // namespace tarnwick::table
