#pragma once
// What the fuzz targets share: reporting a property that does not hold, and reading the small text header
// ("NUMBER|") with which some targets take a number from their input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tarnwick::fuzz {

// A property that does not hold ends the run as a crash, so that libFuzzer stops, keeps the input and
// prints it.
inline void requireProperty(bool holds, std::string_view property) {
  if (holds) return;
  std::fprintf(stderr, "property does not hold: %.*s\n", static_cast<int>(property.size()), property.data());
  std::abort();
}

// Takes a leading decimal integer (an optional '-', then digits, of which only the first 18 count) and one
// '|' after it off the input. Without digits the value is 0.
inline std::int64_t takeInteger(std::string_view& input) {
  const bool negative = input.starts_with('-');
  if (negative) input.remove_prefix(1);
  std::int64_t value = 0;
  int digits = 0;
  while (!input.empty() && input.front() >= '0' && input.front() <= '9') {
    if (digits++ < 18) value = value * 10 + (input.front() - '0');
    input.remove_prefix(1);
  }
  if (input.starts_with('|')) input.remove_prefix(1);
  return negative ? -value : value;
}

// The value moved into [first, first + span) by a multiple of span; values already inside stay as they are.
inline std::int64_t wrapInto(std::int64_t value, std::int64_t first, std::int64_t span) {
  const std::int64_t offset = (value - first) % span;
  return first + (offset < 0 ? offset + span : offset);
}

}  // namespace tarnwick::fuzz
