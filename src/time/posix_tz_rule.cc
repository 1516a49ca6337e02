#include "time/posix_tz_rule.h"

#include <algorithm>

#include "time/civil_date.h"

namespace tarnwick::time {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

constexpr std::int64_t kSecondsPerDay = 86'400;

// Reads the rule text from left to right; every reader leaves the text untouched when it fails.
class RuleText {
 public:
  explicit RuleText(std::string_view text) : rest_(text) {}

  bool atEnd() const { return rest_.empty(); }
  bool peek(char c) const { return !rest_.empty() && rest_.front() == c; }

  bool take(char c) {
    if (!peek(c)) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // A zone abbreviation: three or more letters, or anything of letters, digits, '+' and '-' between '<'
  // and '>'. Only its presence matters here.
  bool name() {
    std::size_t length = 0;
    if (peek('<')) {
      length = 1;
      while (length < rest_.size() && isNameCharacter(rest_[length])) ++length;
      if (length < 4 || length >= rest_.size() || rest_[length] != '>') return false;
      ++length;
    } else {
      while (length < rest_.size() && isLetter(rest_[length])) ++length;
      if (length < 3) return false;
    }
    rest_.remove_prefix(length);
    return true;
  }

  // [+|-]hh[:mm[:ss]] in seconds, hours at most `maxHours`.
  std::optional<std::int64_t> signedTime(int maxHours) {
    const std::string_view start = rest_;
    std::int64_t sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    const auto hours = number(3);
    if (!hours || *hours > maxHours) return fail(start);
    std::int64_t total = *hours * 3600;
    for (const std::int64_t unit : {60, 1}) {
      if (!take(':')) break;
      const auto part = number(2);
      if (!part || *part > 59) return fail(start);
      total += *part * unit;
    }
    return sign * total;
  }

  // Decimal digits, at least one and at most `maxDigits`.
  std::optional<std::int64_t> number(std::size_t maxDigits) {
    std::size_t length = 0;
    std::int64_t value = 0;
    while (length < rest_.size() && length < maxDigits && rest_[length] >= '0' && rest_[length] <= '9') {
      value = value * 10 + (rest_[length] - '0');
      ++length;
    }
    if (length == 0) return std::nullopt;
    rest_.remove_prefix(length);
    return value;
  }

 private:
  static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool isNameCharacter(char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-';
  }

  std::optional<std::int64_t> fail(std::string_view start) {
    rest_ = start;
    return std::nullopt;
  }

  std::string_view rest_;
};

std::int64_t utcYearOf(sys_seconds instant) {
  return civilFromDays(floorDivide(instant.time_since_epoch().count(), kSecondsPerDay)).year;
}

sys_seconds startOfUtcYear(std::int64_t year) {
  return sys_seconds{seconds{daysFromCivil(year, 1, 1) * kSecondsPerDay}};
}

constexpr std::int64_t kYearLimit = 100'000'000;

}  // namespace

std::optional<PosixTzRule> PosixTzRule::parse(std::string_view text) {
  RuleText reader(text);
  PosixTzRule rule;
  if (!reader.name()) return std::nullopt;
  // The text gives the offset west of UTC ("CET-1"); the zone's offset is east of it.
  const auto standardWest = reader.signedTime(24);
  if (!standardWest) return std::nullopt;
  rule.standardOffset_ = seconds{-*standardWest};
  if (reader.atEnd()) {
    rule.fixedOffset_ = rule.standardOffset_;
    return rule;
  }

  if (!reader.name()) return std::nullopt;
  DaylightSaving daylightSaving;
  daylightSaving.offset = rule.standardOffset_ + seconds{3600};
  if (!reader.peek(',')) {
    const auto daylightWest = reader.signedTime(24);
    if (!daylightWest) return std::nullopt;
    daylightSaving.offset = seconds{-*daylightWest};
  }
  // Without switch days the switches would be the system's guess; a compiled zone always names them.
  const auto switchAt = [&reader]() -> std::optional<Switch> {
    if (!reader.take(',')) return std::nullopt;
    Switch at;
    if (reader.take('J')) {
      const auto day = reader.number(3);
      if (!day || *day < 1 || *day > 365) return std::nullopt;
      at.day = {SwitchDay::Kind::JulianWithoutLeapDay, static_cast<int>(*day), 0, 0};
    } else if (reader.take('M')) {
      const auto month = reader.number(2);
      if (!month || *month < 1 || *month > 12 || !reader.take('.')) return std::nullopt;
      const auto week = reader.number(1);
      if (!week || *week < 1 || *week > 5 || !reader.take('.')) return std::nullopt;
      const auto weekday = reader.number(1);
      if (!weekday || *weekday > 6) return std::nullopt;
      at.day = {SwitchDay::Kind::MonthWeekDay, static_cast<int>(*weekday), static_cast<int>(*month),
                static_cast<int>(*week)};
    } else {
      const auto day = reader.number(3);
      if (!day || *day > 365) return std::nullopt;
      at.day = {SwitchDay::Kind::ZeroBasedDay, static_cast<int>(*day), 0, 0};
    }
    if (reader.take('/')) {
      const auto time = reader.signedTime(167);
      if (!time) return std::nullopt;
      at.secondsAfterMidnight = *time;
    }
    return at;
  };
  const auto start = switchAt();
  const auto end = start ? switchAt() : std::nullopt;
  if (!end || !reader.atEnd()) return std::nullopt;
  daylightSaving.start = *start;
  daylightSaving.end = *end;
  rule.daylightSaving_ = daylightSaving;

  rule.fixedOffset_ = rule.offsetIfFixed();
  return rule;
}

std::int64_t PosixTzRule::dayOfYear(const SwitchDay& day, std::int64_t year) {
  if (day.kind == SwitchDay::Kind::JulianWithoutLeapDay) {
    return day.day - 1 + (isLeapYear(year) && day.day >= 60 ? 1 : 0);
  }
  if (day.kind == SwitchDay::Kind::ZeroBasedDay) return day.day;
  const std::int64_t firstOfMonth = daysFromCivil(year, day.month, 1);
  int dayOfMonth = 1 + (day.day - weekdayOf(firstOfMonth) + 7) % 7 + (day.week - 1) * 7;
  while (dayOfMonth > daysInMonth(year, day.month)) dayOfMonth -= 7;
  return firstOfMonth - daysFromCivil(year, 1, 1) + dayOfMonth - 1;
}

sys_seconds PosixTzRule::switchInstant(const Switch& at, std::int64_t year, seconds offset) const {
  const std::int64_t day = daysFromCivil(year, 1, 1) + dayOfYear(at.day, year);
  return sys_seconds{seconds{day * kSecondsPerDay + at.secondsAfterMidnight}} - offset;
}

// The switches of the five years around an instant, in the order they take effect, each with the offset in
// force from it on. Where two fall on the same instant the later year's comes last and wins (daylight saving
// all year is written as an end that meets the next year's start).
std::vector<PosixTzRule::Switching> PosixTzRule::switchingsAround(sys_seconds instant) const {
  const std::int64_t year = utcYearOf(instant);
  std::vector<Switching> switchings;
  switchings.reserve(10);
  for (std::int64_t y = year - 2; y <= year + 2; ++y) {
    switchings.push_back(
        {switchInstant(daylightSaving_->start, y, standardOffset_), daylightSaving_->offset});
    switchings.push_back({switchInstant(daylightSaving_->end, y, daylightSaving_->offset), standardOffset_});
  }
  std::stable_sort(switchings.begin(), switchings.end(),
                   [](const Switching& a, const Switching& b) { return a.instant < b.instant; });
  std::vector<Switching> effective;
  for (const Switching& switching : switchings) {
    if (!effective.empty() && effective.back().instant == switching.instant) effective.pop_back();
    effective.push_back(switching);
  }
  return effective;
}

PosixTzRule::Span PosixTzRule::spanAt(sys_seconds instant) const {
  if (fixedOffset_) return {*fixedOffset_, std::nullopt, std::nullopt};
  // Far out the rule is answered as at the limit, so that no arithmetic on years can overflow.
  const sys_seconds earliest = startOfUtcYear(-kYearLimit);
  const sys_seconds latest = startOfUtcYear(kYearLimit);
  if (instant < earliest) return {spanAt(earliest).offset, std::nullopt, earliest};
  if (instant >= latest) return {spanAt(latest - seconds{1}).offset, latest, std::nullopt};

  // The window starts in the year two before the instant's, so its first switch lies before the instant.
  const std::vector<Switching> switchings = switchingsAround(instant);
  std::size_t last = 0;
  while (last + 1 < switchings.size() && switchings[last + 1].instant <= instant) ++last;
  Span span{switchings[last].offset, std::nullopt, std::nullopt};
  for (std::size_t i = last; i > 0; --i) {
    if (switchings[i].offset != switchings[i - 1].offset) {
      span.begin = switchings[i].instant;
      break;
    }
  }
  for (std::size_t i = last + 1; i < switchings.size(); ++i) {
    if (switchings[i].offset != span.offset) {
      span.end = switchings[i].instant;
      break;
    }
  }
  return span;
}

// The same switches come every year, so a rule that changes nothing within a few years never changes.
std::optional<std::chrono::seconds> PosixTzRule::offsetIfFixed() const {
  const sys_seconds sample = startOfUtcYear(2000);
  const std::vector<Switching> switchings = switchingsAround(sample);
  for (std::size_t i = 1; i < switchings.size(); ++i) {
    const bool inside =
        switchings[i].instant >= startOfUtcYear(1999) && switchings[i].instant < startOfUtcYear(2002);
    if (inside && switchings[i].offset != switchings[i - 1].offset) return std::nullopt;
  }
  return spanAt(sample).offset;
}

}  // namespace tarnwick::time
