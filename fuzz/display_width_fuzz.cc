// Display width on any bytes. The fast walk gives the width by its definition, and East Asian mode, which
// only widens ambiguous characters, never makes text narrower.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "table/display_width.h"
#include "testing/display_width_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::table;
  using tarnwick::fuzz::requireProperty;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t narrow = displayWidth(text, EastAsianMode::kOff);
  const std::size_t wide = displayWidth(text, EastAsianMode::kOn);
  requireProperty(narrow == tarnwick::testing::widthByDefinition(text, EastAsianMode::kOff),
                  "by definition, mode off");
  requireProperty(wide == tarnwick::testing::widthByDefinition(text, EastAsianMode::kOn),
                  "by definition, mode on");
  requireProperty(wide >= narrow, "East Asian mode is never narrower");
  return 0;
}
