// tarnwick-calendar: answers "when does this expression fire?" with the next activation times, searched
// exactly as tarnwick searches them, in the local zone (TZ honoured).
//
// Exit status: 0 after the listing (fewer lines, or none, when the schedule runs out of times); 1 when the
// expression is refused, with the parser's message as the only line on standard error; 2 for a command line
// that is not a valid one, with the usage line on standard error.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/activation_list.h"
#include "calendar/calendar_options.h"
#include "platform/arguments.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/time_zone.h"
#include "schedule/schedule.h"

namespace {

// Output is gathered into blocks of about this size, so a long listing takes few writes.
constexpr std::size_t kOutputBlock = 64 * 1024;

int runCalendar(std::span<const std::string_view> arguments) {
  using namespace tarnwick;
  const platform::TimeZone& zone = platform::localZone();
  const std::optional<calendar::CalendarOptions> options = calendar::parseCalendarOptions(arguments, zone);
  if (!options) {
    platform::writeStandardError(calendar::kUsage);
    return 2;
  }
  const auto parsed = schedule::parseSchedule(options->expression, options->model);
  if (!parsed) {
    platform::writeStandardError(parsed.error().text + "\n");
    return 1;
  }

  std::string output;
  calendar::listActivations(*parsed, options->from.value_or(platform::systemClock().now()), options->count,
                            zone, [&output](std::string_view line) {
                              output += line;
                              if (output.size() >= kOutputBlock) {
                                platform::writeStandardOutput(output);
                                output.clear();
                              }
                            });
  platform::writeStandardOutput(output);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> texts = tarnwick::platform::commandLineArguments(argc, argv);
  const std::vector<std::string_view> arguments(texts.begin(), texts.end());
  return runCalendar(arguments);
}
