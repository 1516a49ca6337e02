#pragma once
// The command line of tarnwick-calendar, in one of its two modes:
//
//   tarnwick-calendar [--seconds] [--from FROM] [--count N] EXPRESSION
//   tarnwick-calendar --config FILE [--from FROM] [--count N]
//
// Options and the expression may come in any order; "--from=FROM", "--count=N" and "--config=FILE" are
// the same as the two-argument forms, and a repeated option takes its last value. "--" ends the options,
// so that an expression beginning with "-" can be given. The expression is one argument (the user quotes
// it). "--help" among the options asks for the help text, whatever else is given; "--version" for the
// version, whatever else but "--help" is given.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "schedule/schedule.h"
#include "time/time_zone.h"

namespace tarnwick::calendar {

inline constexpr std::string_view kUsage =
    "usage: tarnwick-calendar [--seconds] [--from FROM] [--count N] EXPRESSION\n"
    "       tarnwick-calendar --config FILE [--from FROM] [--count N]\n"
    "       tarnwick-calendar --help | --version\n";

// "tarnwick-calendar 1.0.0" and a line feed.
inline constexpr std::string_view kVersion = "tarnwick-calendar " TARNWICK_VERSION "\n";

inline constexpr std::string_view kHelp =
    "tarnwick-calendar: when do tarnwick's schedules fire?\n"
    "\n"
    "usage: tarnwick-calendar [--seconds] [--from FROM] [--count N] EXPRESSION\n"
    "       tarnwick-calendar --config FILE [--from FROM] [--count N]\n"
    "       tarnwick-calendar --help | --version\n"
    "\n"
    "The first form lists the next activation times of EXPRESSION, parsed as tarnwick parses it.\n"
    "The second checks the configuration file FILE as tarnwick reads its config.json: it prints the\n"
    "model, the exec mode with its shell and the program file found for it, the task table, and the\n"
    "next activation times of each accepted task. It runs nothing and writes no file.\n"
    "\n"
    "options:\n"
    "  --seconds      read EXPRESSION in the seconds model (six fields, seconds first)\n"
    "  --config FILE  check the configuration file FILE (JSON, whatever its name)\n"
    "  --from FROM    search from FROM instead of now: \"YYYY-MM-DD HH:MM:SS\" local time,\n"
    "                 or @UNIXSECONDS[.FRACTION]\n"
    "  --count N      list N times (default 5 for EXPRESSION, 3 for each task of FILE)\n"
    "  --help         show this text\n"
    "  --version      show the version (" TARNWICK_VERSION
    ")\n"
    "  --             end of the options (for an EXPRESSION that begins with \"-\")\n"
    "\n"
    "Times are shown as YYYY-MM-DD HH:MM:SS +hhmm in the local time zone.\n"
    "\n"
    "exit status:\n"
    "  0  the times were listed; for FILE, tarnwick would run every task as configured\n"
    "  1  EXPRESSION is refused (the parser's message on standard error); for FILE, after the\n"
    "     report: an expression is refused, the exec mode is unsupported or its shell is not found\n"
    "  2  a bad command line; or FILE is missing, cannot be read or is not a JSON object (the\n"
    "     reader's error on standard error)\n";

enum class Command {
  kListExpression,      // the next activation times of one expression
  kCheckConfiguration,  // what tarnwick would do with a configuration file
  kShowHelp,
  kShowVersion,
};

// How many activation times each mode lists unless --count says otherwise.
inline constexpr std::uint64_t kExpressionCount = 5;
inline constexpr std::uint64_t kConfigurationCount = 3;

struct CalendarOptions {
  Command command = Command::kListExpression;
  schedule::Model model = schedule::Model::Standard;  // of the expression; a configuration names its own
  std::optional<platform::WallTime> from;             // none: now
  std::uint64_t count = kExpressionCount;
  std::string expression;
  std::string configFile;
};

// The options, or, for a command line that is not a valid one, what is wrong with it: a line such as
// `invalid --count "x": expected ...` when the value of --from or --count is bad, and nothing otherwise (the
// caller writes that line, then the usage lines). A local FROM is read in `zone`. The configuration mode
// takes no expression and no --seconds, and its file name must not be empty.
std::expected<CalendarOptions, std::string> parseCalendarOptions(std::span<const std::string_view> arguments,
                                                                 const time::TimeZone& zone);

// FROM: "YYYY-MM-DD HH:MM:SS" wall-clock time in `zone`, or "@UNIXSECONDS" with an optional "-" and an
// optional fraction of one to nine digits. None when the text is neither, names no real date or time, or
// lies outside the range of the wall clock's nanosecond count (about the years 1678 to 2261).
std::optional<platform::WallTime> parseFrom(std::string_view text, const time::TimeZone& zone);

}  // namespace tarnwick::calendar
