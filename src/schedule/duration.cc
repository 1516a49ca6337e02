#include "schedule/duration.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "text/ascii.h"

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

// Takes the decimal digits at the front of `rest`.
std::string_view takeDigits(std::string_view& rest) {
  std::size_t count = 0;
  while (count < rest.size() && text::isAsciiDigit(rest[count])) ++count;
  const std::string_view digits = rest.substr(0, count);
  rest.remove_prefix(count);
  return digits;
}

// The value of decimal digits; none when it exceeds the magnitude limit.
std::optional<std::uint64_t> magnitudeOf(std::string_view digits) {
  std::uint64_t value = 0;
  for (char digit : digits) {
    if (value > kMagnitudeLimit / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    if (value > kMagnitudeLimit) return std::nullopt;
  }
  return value;
}

// Takes a unit name: everything up to the next digit or point.
std::string_view takeUnitName(std::string_view& rest) {
  std::size_t count = 0;
  while (count < rest.size() && rest[count] != '.' && !text::isAsciiDigit(rest[count])) ++count;
  const std::string_view name = rest.substr(0, count);
  rest.remove_prefix(count);
  return name;
}

const Unit* unitNamed(std::string_view name) {
  for (const Unit& unit : kUnits) {
    if (unit.name == name) return &unit;
  }
  return nullptr;
}

// Takes one piece of the duration, a number (whole digits, a fraction or both) and its unit, from the front
// of `rest`, and gives its nanoseconds, which never exceed the magnitude limit. `text` is the whole duration,
// for the messages.
std::expected<std::uint64_t, platform::Error> takePiece(std::string_view& rest, std::string_view text) {
  if (!(rest.front() == '.' || text::isAsciiDigit(rest.front())))
    return std::unexpected(invalidDuration(text));
  const std::string_view wholeDigits = takeDigits(rest);
  const std::optional<std::uint64_t> whole = magnitudeOf(wholeDigits);
  if (!whole) return std::unexpected(invalidDuration(text));
  std::string_view fractionDigits;
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    fractionDigits = takeDigits(rest);
  }
  if (wholeDigits.empty() && fractionDigits.empty()) return std::unexpected(invalidDuration(text));

  const std::string_view unitName = takeUnitName(rest);
  if (unitName.empty()) return std::unexpected(platform::Error{"missing unit in duration " + quoted(text)});
  const Unit* unit = unitNamed(unitName);
  if (unit == nullptr) {
    return std::unexpected(
        platform::Error{"unknown unit " + quoted(unitName) + " in duration " + quoted(text)});
  }

  if (*whole > kMagnitudeLimit / unit->nanoseconds) return std::unexpected(invalidDuration(text));
  // At most 2^63 plus less than one unit: no overflow of the unsigned count.
  const std::uint64_t piece =
      *whole * unit->nanoseconds + wholeNanosecondsOf(fractionDigits, unit->nanoseconds);
  if (piece > kMagnitudeLimit) return std::unexpected(invalidDuration(text));
  return piece;
}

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
    const std::expected<std::uint64_t, platform::Error> piece = takePiece(rest, text);
    if (!piece) return std::unexpected(piece.error());
    if (*piece > kMagnitudeLimit - total) return std::unexpected(invalidDuration(text));
    total += *piece;
  }

  if (negative) {
    if (total == kMagnitudeLimit) return std::chrono::nanoseconds{std::numeric_limits<std::int64_t>::min()};
    return std::chrono::nanoseconds{-static_cast<std::int64_t>(total)};
  }
  if (total > kMagnitudeLimit - 1) return std::unexpected(invalidDuration(text));
  return std::chrono::nanoseconds{static_cast<std::int64_t>(total)};
}

}  // namespace tarnwick::schedule
