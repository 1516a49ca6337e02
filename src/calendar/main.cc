// tarnwick-calendar: answers "when does this expression fire?" with the next activation times, searched
// exactly as tarnwick searches them, in the local zone (TZ honoured); and, given a configuration file,
// checks it as tarnwick would read it, without running anything.
//
// Exit status: 0 after the listing (fewer lines, or none, when the schedule runs out of times), after a
// check that found nothing wrong, and after the help text or the version; 1 when the expression is refused,
// with the parser's message as the only line on standard error, or when the check found what would go wrong
// at run time; 2 for a command line that is not a valid one, with the usage lines on standard error (after a
// line saying what is wrong with a bad value of --from or --count), or for a configuration file that cannot
// be read, with the reader's error on standard error.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/activation_list.h"
#include "calendar/calendar_options.h"
#include "calendar/config_check.h"
#include "platform/arguments.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/program_search.h"
#include "platform/zone_database.h"
#include "schedule/schedule.h"
#include "table/display_width.h"

namespace {

using namespace tarnwick;

// The exit statuses above.
constexpr int kExitSuccess = 0;
constexpr int kExitRefused = 1;
constexpr int kExitBadInput = 2;

// Gathers standard output into blocks of about this size, so that a long listing takes few writes.
class BlockedOutput {
 public:
  static constexpr std::size_t kBlock = 64 * 1024;

  void operator()(std::string_view text) {
    pending_ += text;
    if (pending_.size() >= kBlock) flush();
  }

  void flush() {
    platform::writeStandardOutput(pending_);
    pending_.clear();
  }

 private:
  std::string pending_;
};

int listExpression(const calendar::CalendarOptions& options, const time::TimeZone& zone) {
  const auto parsed = schedule::parseSchedule(options.expression, options.model);
  if (!parsed) {
    platform::writeStandardError(parsed.error().text + "\n");
    return kExitRefused;
  }
  BlockedOutput output;
  calendar::listActivations(*parsed, options.from.value_or(platform::systemClock().now()), options.count,
                            zone, [&output](std::string_view line) { output(line); });
  output.flush();
  return kExitSuccess;
}

int checkConfigurationFile(const calendar::CalendarOptions& options, const time::TimeZone& zone) {
  // The task table measures its texts as tarnwick does, in the console's East Asian mode.
  table::initEastAsianMode();
  const calendar::CheckServices services{platform::localFileSystem(), platform::findProgram, zone};
  BlockedOutput output;
  const auto verdict = calendar::checkConfiguration(
      options.configFile, options.from.value_or(platform::systemClock().now()), options.count, services,
      [&output](std::string_view text) { output(text); });
  output.flush();
  if (!verdict) {
    platform::writeStandardError("tarnwick-calendar: " + verdict.error().text + "\n");
    return kExitBadInput;
  }
  return *verdict == calendar::CheckVerdict::kReady ? kExitSuccess : kExitRefused;
}

int runCalendar(std::span<const std::string_view> arguments) {
  const time::TimeZone& zone = platform::localZone();
  const auto options = calendar::parseCalendarOptions(arguments, zone);
  if (!options) {
    const std::string& reason = options.error();
    platform::writeStandardError((reason.empty() ? "" : "tarnwick-calendar: " + reason + "\n") +
                                 std::string(calendar::kUsage));
    return kExitBadInput;
  }
  switch (options->command) {
    case calendar::Command::kShowHelp:
      platform::writeStandardOutput(calendar::kHelp);
      return kExitSuccess;
    case calendar::Command::kShowVersion:
      platform::writeStandardOutput(calendar::kVersion);
      return kExitSuccess;
    case calendar::Command::kCheckConfiguration:
      return checkConfigurationFile(*options, zone);
    case calendar::Command::kListExpression:
      break;
  }
  return listExpression(*options, zone);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> texts = tarnwick::platform::commandLineArguments(argc, argv);
  const std::vector<std::string_view> arguments(texts.begin(), texts.end());
  return runCalendar(arguments);
}
