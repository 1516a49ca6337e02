#pragma once
// Log file names made from a time: a pattern of literal text and strftime-style conversions ("%Y" and
// friends), compiled once and formatted at every write.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace tarnwick::logging {

class NamePattern {
 public:
  // Conversions: %Y %y %C %m %d %e %j %H %I %M %S %p %F %T %D %R %b %h %B %a %A %u %w %n %t %%.
  // Names of months and days are the English ones, so file names do not depend on a locale.
  static std::expected<NamePattern, platform::Error> compile(std::string_view pattern);

  // Formats the fields of `time` as they stand (the writer passes local wall-clock time read as UTC).
  std::string format(std::chrono::sys_seconds time) const;

  const std::string& text() const { return text_; }

 private:
  struct Piece {
    char conversion;      // 0 for a literal
    std::string literal;  // the text of a literal
  };

  NamePattern(std::string text, std::vector<Piece> pieces)
      : text_(std::move(text)), pieces_(std::move(pieces)) {}

  std::string text_;
  std::vector<Piece> pieces_;
};

// The wildcard that matches every name the pattern can produce: each "%" followed by "%", "+" or an
// ASCII letter is replaced, with that character, by "*", then each run of "*" is reduced to one.
std::string removalPatternOf(std::string_view namePattern);

}  // namespace tarnwick::logging
