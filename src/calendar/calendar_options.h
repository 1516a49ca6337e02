#pragma once
// The command line of tarnwick-calendar:
//
//   tarnwick-calendar [--seconds] [--from FROM] [--count N] EXPRESSION
//
// Options and the expression may come in any order; "--from=FROM" and "--count=N" are the same as the
// two-argument forms, and a repeated option takes its last value. "--" ends the options, so that an
// expression beginning with "-" can be given. The expression is one argument (the user quotes it).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/time_zone.h"
#include "schedule/schedule.h"

namespace tarnwick::calendar {

inline constexpr std::string_view kUsage =
    "usage: tarnwick-calendar [--seconds] [--from FROM] [--count N] EXPRESSION\n";

struct CalendarOptions {
  schedule::Model model = schedule::Model::Standard;
  std::optional<platform::WallTime> from;  // none: now
  std::uint64_t count = 5;
  std::string expression;
};

// The options, or none when the command line is not a valid one (the caller prints the usage line).
// A local FROM is read in `zone`.
std::optional<CalendarOptions> parseCalendarOptions(std::span<const std::string_view> arguments,
                                                    const platform::TimeZone& zone);

// FROM: "YYYY-MM-DD HH:MM:SS" wall-clock time in `zone`, or "@UNIXSECONDS" with an optional "-" and an
// optional fraction of one to nine digits. None when the text is neither, names no real date or time, or
// lies outside the range of the wall clock's nanosecond count (about the years 1678 to 2261).
std::optional<platform::WallTime> parseFrom(std::string_view text, const platform::TimeZone& zone);

}  // namespace tarnwick::calendar
