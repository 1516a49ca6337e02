#pragma once
// The rule text at the end of a compiled zone file, in the POSIX TZ form ("CET-1CEST,M3.5.0,M10.5.0/3"):
// the offsets after the file's last transition, for ever. It names a standard offset and, with daylight
// saving, a second offset and the two yearly moments that switch between them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarnwick::time {

class PosixTzRule {
 public:
  // The rule of `text`, or none when the text is not a rule this reader understands. The footer's
  // extensions of the compiled format are accepted: quoted names ("<+0330>"), and switch times with a sign
  // and hours up to 167.
  static std::optional<PosixTzRule> parse(std::string_view text);

  // The offset (seconds east of UTC) in force at an instant, and the instants next to it where the offset
  // changes: the latest at or before it and the earliest after it, none when there is no change that way.
  struct Span {
    std::chrono::seconds offset;
    std::optional<std::chrono::sys_seconds> begin;
    std::optional<std::chrono::sys_seconds> end;
  };
  Span spanAt(std::chrono::sys_seconds instant) const;

 private:
  // A day of the year: Jn (1..365, 29 February never counted), n (0..365, counted), or Mm.w.d (day d of
  // week w of month m, week 5 meaning the last).
  struct SwitchDay {
    enum class Kind { JulianWithoutLeapDay, ZeroBasedDay, MonthWeekDay } kind;
    int day = 0;    // n, or d for MonthWeekDay
    int month = 0;  // MonthWeekDay only
    int week = 0;   // MonthWeekDay only
  };
  struct Switch {
    SwitchDay day;
    std::int64_t secondsAfterMidnight = 7200;  // of the local time in force before the switch
  };
  struct DaylightSaving {
    std::chrono::seconds offset{0};
    Switch start;  // from standard to daylight saving time, given in standard time
    Switch end;    // back, given in daylight saving time
  };

  static std::int64_t dayOfYear(const SwitchDay& day, std::int64_t year);
  std::chrono::sys_seconds switchInstant(const Switch& at, std::int64_t year,
                                         std::chrono::seconds offset) const;
  struct Switching {
    std::chrono::sys_seconds instant;
    std::chrono::seconds offset;  // in force from the instant on
  };
  std::vector<Switching> switchingsAround(std::chrono::sys_seconds instant) const;
  std::optional<std::chrono::seconds> offsetIfFixed() const;

  std::chrono::seconds standardOffset_{0};
  std::optional<DaylightSaving> daylightSaving_;
  // Set when the offset never changes: no daylight saving, or daylight saving all year.
  std::optional<std::chrono::seconds> fixedOffset_;
};

}  // namespace tarnwick::time
