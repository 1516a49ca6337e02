#include "logging/name_pattern.h"

#include <array>

namespace tarnwick::logging {
namespace {

constexpr std::string_view kSupportedConversions = "YyCmdejHIMSpFTDRbhBaAuwnt%";

constexpr std::array<std::string_view, 12> kMonthNames = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void appendNumber(std::string& out, long long value, int width, char pad = '0') {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out += '-';
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), pad);
  out += digits;
}

struct Fields {
  std::chrono::year_month_day date;
  std::chrono::weekday weekday;
  std::chrono::hh_mm_ss<std::chrono::seconds> clock;
  int dayOfYear;
};

Fields fieldsOf(std::chrono::sys_seconds time) {
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::sys_days newYear{date.year() / std::chrono::January / 1};
  return {date, std::chrono::weekday{day}, std::chrono::hh_mm_ss{time - day}, static_cast<int>((day - newYear).count()) + 1};
}

void appendConversion(std::string& out, char conversion, const Fields& fields);

// A conversion that stands for several: its letters are conversions, anything else is copied.
void appendComposite(std::string& out, std::string_view layout, const Fields& fields) {
  for (char c : layout) {
    if (isAsciiLetter(c)) {
      appendConversion(out, c, fields);
    } else {
      out += c;
    }
  }
}

void appendConversion(std::string& out, char conversion, const Fields& fields) {
  const int year = static_cast<int>(fields.date.year());
  const unsigned month = static_cast<unsigned>(fields.date.month());
  const unsigned day = static_cast<unsigned>(fields.date.day());
  const int hour = static_cast<int>(fields.clock.hours().count());
  const int minute = static_cast<int>(fields.clock.minutes().count());
  const int second = static_cast<int>(fields.clock.seconds().count());
  const unsigned weekday = fields.weekday.c_encoding();
  const int yearInCentury = ((year % 100) + 100) % 100;
  switch (conversion) {
    case 'Y': appendNumber(out, year, 4); break;
    case 'y': appendNumber(out, yearInCentury, 2); break;
    case 'C': appendNumber(out, (year - yearInCentury) / 100, 2); break;
    case 'm': appendNumber(out, month, 2); break;
    case 'd': appendNumber(out, day, 2); break;
    case 'e': appendNumber(out, day, 2, ' '); break;
    case 'j': appendNumber(out, fields.dayOfYear, 3); break;
    case 'H': appendNumber(out, hour, 2); break;
    case 'I': appendNumber(out, hour % 12 == 0 ? 12 : hour % 12, 2); break;
    case 'M': appendNumber(out, minute, 2); break;
    case 'S': appendNumber(out, second, 2); break;
    case 'p': out += hour < 12 ? "AM" : "PM"; break;
    case 'F': appendComposite(out, "Y-m-d", fields); break;
    case 'T': appendComposite(out, "H:M:S", fields); break;
    case 'D': appendComposite(out, "m/d/y", fields); break;
    case 'R': appendComposite(out, "H:M", fields); break;
    case 'b':
    case 'h': out += kMonthNames[month - 1].substr(0, 3); break;
    case 'B': out += kMonthNames[month - 1]; break;
    case 'a': out += kWeekdayNames[weekday].substr(0, 3); break;
    case 'A': out += kWeekdayNames[weekday]; break;
    case 'u': appendNumber(out, weekday == 0 ? 7 : weekday, 1); break;
    case 'w': appendNumber(out, weekday, 1); break;
    case 'n': out += '\n'; break;
    case 't': out += '\t'; break;
    case '%': out += '%'; break;
  }
}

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
      return std::unexpected(platform::Error{"failed to compile pattern " + std::string(pattern) +
                                             ": a lone \"%\" at the end"});
    }
    const char conversion = pattern[++i];
    if (kSupportedConversions.find(conversion) == std::string_view::npos) {
      return std::unexpected(platform::Error{"failed to compile pattern " + std::string(pattern) +
                                             ": unknown conversion \"%" + conversion + "\""});
    }
    if (!literal.empty()) pieces.push_back({0, std::move(literal)});
    literal.clear();
    pieces.push_back({conversion, {}});
  }
  if (!literal.empty()) pieces.push_back({0, std::move(literal)});
  return NamePattern(std::string(pattern), std::move(pieces));
}

std::string NamePattern::format(std::chrono::sys_seconds time) const {
  const Fields fields = fieldsOf(time);
  std::string name;
  name.reserve(text_.size() + 8);
  for (const Piece& piece : pieces_) {
    if (piece.conversion == 0) {
      name += piece.literal;
    } else {
      appendConversion(name, piece.conversion, fields);
    }
  }
  return name;
}

std::string removalPatternOf(std::string_view namePattern) {
  std::string wildcard;
  for (std::size_t i = 0; i < namePattern.size(); ++i) {
    const bool conversion = namePattern[i] == '%' && i + 1 < namePattern.size() &&
                            (namePattern[i + 1] == '%' || namePattern[i + 1] == '+' || isAsciiLetter(namePattern[i + 1]));
    if (conversion) ++i;
    const char c = conversion ? '*' : namePattern[i];
    if (c == '*' && !wildcard.empty() && wildcard.back() == '*') continue;
    wildcard += c;
  }
  return wildcard;
}

}  // namespace tarnwick::logging
