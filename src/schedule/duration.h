#pragma once
// Duration texts such as "1h30m", "2.5s" or "-500ms": signed decimal pieces, each with a unit, that add up
// to a count of nanoseconds.

#include <chrono>
#include <expected>
#include <string_view>

#include "platform/error.h"

namespace tarnwick::schedule {

// Units: ns, us, µs (U+00B5), μs (U+03BC), ms, s, m, h. The total must fit a signed 64-bit count of
// nanoseconds. A refusal quotes the whole text and says which problem it met.
std::expected<std::chrono::nanoseconds, platform::Error> parseDuration(std::string_view text);

}  // namespace tarnwick::schedule
