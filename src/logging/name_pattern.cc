/*
 * Splits a name pattern once into literal text and conversions, then builds each file name by
 * walking those pieces with the fields of a time. Unknown conversions are refused while compiling,
 * so formatting has no error path. The wildcard for old files is made separately from the raw
 * pattern text, without compiling or validating it.
 */
#include "logging/name_pattern.h"

#include "time/time_text.h"

namespace tarnwick::logging {
namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::expected<NamePattern, platform::Error> NamePattern::compile(std::string_view pattern) {
  std::vector<Piece> pieces;
  std::string literal;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      literal += pattern[i];
      continue;
    }
    if (i + 1 == pattern.size()) {
      return std::unexpected(
          platform::Error{"failed to compile pattern " + std::string(pattern) + ": a lone \"%\" at the end"});
    }
    const char conversion = pattern[++i];
    if (time::kTimeConversions.find(conversion) == std::string_view::npos) {
      return std::unexpected(platform::Error{"failed to compile pattern " + std::string(pattern) +
                                             ": unknown conversion \"%" + conversion + "\""});
    }
    // The move leaves the string's content unspecified, so the clear below is what lets the next
    // literal start empty.
    if (!literal.empty()) pieces.push_back({0, std::move(literal)});
    literal.clear();
    pieces.push_back({conversion, {}});
  }
  if (!literal.empty()) pieces.push_back({0, std::move(literal)});
  return NamePattern(std::string(pattern), std::move(pieces));
}

std::string NamePattern::format(std::chrono::sys_seconds time) const {
  // Only relabels the count of seconds as local time; no zone offset is applied.
  const time::CivilTime fields = time::civilTimeOf(std::chrono::local_seconds{time.time_since_epoch()});
  std::string name;
  name.reserve(text_.size() + 8);
  for (const Piece& piece : pieces_) {
    if (piece.conversion == 0) {
      name += piece.literal;
    } else {
      char text[time::kTimeTextCapacity];
      name.append(text, time::writeTimeConversion(text, piece.conversion, fields));
    }
  }
  return name;
}

std::string removalPatternOf(std::string_view namePattern) {
  std::string wildcard;
  for (std::size_t i = 0; i < namePattern.size(); ++i) {
    const bool conversion =
        namePattern[i] == '%' && i + 1 < namePattern.size() &&
        (namePattern[i + 1] == '%' || namePattern[i + 1] == '+' || isAsciiLetter(namePattern[i + 1]));
    // Skips the conversion character too, so "%Y%m%d" gives three stars in a row, which the check
    // below merges into one.
    if (conversion) ++i;
    const char c = conversion ? '*' : namePattern[i];
    // Stars written in the pattern itself merge as well: "**x%Y*" becomes "*x*".
    if (c == '*' && !wildcard.empty() && wildcard.back() == '*') continue;
    wildcard += c;
  }
  return wildcard;
}

}  // namespace tarnwick::logging
