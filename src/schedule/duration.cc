#include "schedule/duration.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace tarnwick::schedule {
namespace {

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

// The whole nanoseconds in the fraction 0.DIGITS of a unit, cut, never rounded up, however many digits there
// are. Taken from the last digit to the first, each step is floor((digit * unit + carry) / 10): dividing by
// ten one digit at a time gives exactly the floor of the whole product, and nothing can overflow.
std::uint64_t wholeNanosecondsOf(std::string_view digits, std::uint64_t unitNanoseconds) {
  std::uint64_t carry = 0;
  for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
    carry = (static_cast<std::uint64_t>(*digit - '0') * unitNanoseconds + carry) / 10;
  }
  return carry;
}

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

    std::string_view fractionDigits;
    if (!rest.empty() && rest.front() == '.') {
      rest.remove_prefix(1);
      index = 0;
      while (index < rest.size() && isDigit(rest[index])) ++index;
      fractionDigits = rest.substr(0, index);
      rest.remove_prefix(index);
    }
    const bool hasFractionDigits = !fractionDigits.empty();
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
    piece += wholeNanosecondsOf(fractionDigits, unit->nanoseconds);
    if (piece > kMagnitudeLimit) return std::unexpected(invalidDuration(text));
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
