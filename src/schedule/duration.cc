#include "schedule/duration.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace tarnwick::schedule {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kMagnitudeLimit = std::uint64_t{1} << 63;  // |INT64_MIN|

struct Unit {
  std::string_view name;
  std::uint64_t nanoseconds;
};

constexpr std::array<Unit, 8> kUnits{{
    {"ns", 1},
    {"us", 1'000},
    {"\u00B5s", 1'000},
    {"\u03BCs", 1'000},
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

platform::Error invalidDuration(std::string_view text) { return {"invalid duration " + quoted(text)}; }

}  // namespace

std::expected<std::chrono::nanoseconds, platform::Error> parseDuration(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest == "0") return std::chrono::nanoseconds{0};
  if (rest.empty()) return std::unexpected(invalidDuration(text));

  // The magnitude is kept unsigned so that the most negative count (2^63 ns) can still be written.
  std::uint64_t total = 0;
  while (!rest.empty()) {
    if (!(rest.front() == '.' || isDigit(rest.front()))) return std::unexpected(invalidDuration(text));

    std::uint64_t whole = 0;
    std::size_t index = 0;
    for (; index < rest.size() && isDigit(rest[index]); ++index) {
      if (whole > kMagnitudeLimit / 10) return std::unexpected(invalidDuration(text));
      whole = whole * 10 + static_cast<std::uint64_t>(rest[index] - '0');
      if (whole > kMagnitudeLimit) return std::unexpected(invalidDuration(text));
    }
    const bool hasWholeDigits = index > 0;
    rest.remove_prefix(index);

    // Fraction digits beyond what a 63-bit count can carry are read but no longer add precision.
    std::uint64_t fraction = 0;
    std::uint64_t scale = 1;
    bool hasFractionDigits = false;
    if (!rest.empty() && rest.front() == '.') {
      rest.remove_prefix(1);
      bool saturated = false;
      index = 0;
      for (; index < rest.size() && isDigit(rest[index]); ++index) {
        if (saturated) continue;
        const std::uint64_t next = fraction * 10 + static_cast<std::uint64_t>(rest[index] - '0');
        if (fraction > (kMagnitudeLimit - 1) / 10 || next > kMagnitudeLimit) {
          saturated = true;
          continue;
        }
        fraction = next;
        scale *= 10;
      }
      hasFractionDigits = index > 0;
      rest.remove_prefix(index);
    }
    if (!hasWholeDigits && !hasFractionDigits) return std::unexpected(invalidDuration(text));

    index = 0;
    while (index < rest.size() && rest[index] != '.' && !isDigit(rest[index])) ++index;
    if (index == 0) return std::unexpected(platform::Error{"missing unit in duration " + quoted(text)});
    const std::string_view unitName = rest.substr(0, index);
    rest.remove_prefix(index);
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == unitName) unit = &candidate;
    }
    if (unit == nullptr) {
      return std::unexpected(
          platform::Error{"unknown unit " + quoted(unitName) + " in duration " + quoted(text)});
    }

    if (whole > kMagnitudeLimit / unit->nanoseconds) return std::unexpected(invalidDuration(text));
    std::uint64_t piece = whole * unit->nanoseconds;
    if (fraction > 0) {
      // Exact: a fraction of a unit is never rounded up into the next nanosecond.
      piece += static_cast<std::uint64_t>(Wide{fraction} * unit->nanoseconds / scale);
      if (piece > kMagnitudeLimit) return std::unexpected(invalidDuration(text));
    }
    if (piece > kMagnitudeLimit - total) return std::unexpected(invalidDuration(text));
    total += piece;
  }

  if (negative) {
    if (total == kMagnitudeLimit) return std::chrono::nanoseconds{std::numeric_limits<std::int64_t>::min()};
    return std::chrono::nanoseconds{-static_cast<std::int64_t>(total)};
  }
  if (total > kMagnitudeLimit - 1) return std::unexpected(invalidDuration(text));
  return std::chrono::nanoseconds{static_cast<std::int64_t>(total)};
}

}  // namespace tarnwick::schedule
