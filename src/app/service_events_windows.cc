/*
 * Passes selected log records on to the Application event log and manages the source they are
 * reported under. The mirror half keeps its target in a file-level pointer, which eventLogMirror
 * sets before the logger can call reportToEventLog. The source half turns each failure into a
 * warning text for the caller and, on removal, reads the other services' command lines to decide
 * whether the source is still in use.
 */
#include "app/service_events_windows.h"

#include <algorithm>
#include <string_view>

#include "app/service_mode.h"
#include "text/ascii.h"

namespace tarnwick::app {
namespace {

// The event log the mirror reports to. Set before the mirror is, so under the logger lock that orders both.
platform::EventLog* mirroredTo = nullptr;

// The start record is matched by its beginning because folder and task counts follow it; the stop
// record must match whole. Other records below error level are dropped.
void reportToEventLog(logging::Level level, std::string_view message, std::string_view /*line*/) {
  if (level == logging::Level::Error) {
    mirroredTo->report(platform::EventType::kError, message);
  } else if (message.starts_with(kServiceStartedRecord) || message == kServiceStoppedRecord) {
    mirroredTo->report(platform::EventType::kInformation, message);
  }
}

std::string sourceWarning(std::string_view what) {
  return "the Application event log's source " + std::string(platform::kEventSource) + " " +
         std::string(what);
}

bool equalIgnoringAsciiCase(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right,
                            [](char a, char b) { return text::toAsciiLower(a) == text::toAsciiLower(b); });
}

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
// name. The result is a view into the argument.
std::string_view fileNameOf(std::string_view path) { return path.substr(path.find_last_of("\\/") + 1); }

// Whether a service's command line runs a program named `programName` with --service, as the
// installation writes it: the program's path between quotation marks, then the arguments.
bool runsAsServiceOf(std::string_view commandLine, std::string_view programName) {
  std::string_view program = commandLine;
  std::string_view arguments;
  if (commandLine.starts_with('"')) {
    const std::size_t close = commandLine.find('"', 1);
    // An opening quotation mark that is never closed leaves no program to compare, so the line
    // does not count.
    if (close == std::string_view::npos) return false;
    program = commandLine.substr(1, close - 1);
    arguments = commandLine.substr(close + 1);
  } else if (const std::size_t space = commandLine.find(' '); space != std::string_view::npos) {
    program = commandLine.substr(0, space);
    arguments = commandLine.substr(space);
  }
  // With no arguments, or only spaces, the search gives npos; the clamp to the size avoids
  // removing more than there is, which would be undefined.
  arguments.remove_prefix(std::min(arguments.find_first_not_of(' '), arguments.size()));
  return equalIgnoringAsciiCase(fileNameOf(program), programName) &&
         (arguments == "--service" || arguments.starts_with("--service "));
}

}  // namespace

logging::Logger::Mirror eventLogMirror(platform::EventLog& eventLog) {
  mirroredTo = &eventLog;
  return reportToEventLog;
}

std::optional<std::string> registerEventSource(platform::EventLog& eventLog, const std::string& program) {
  const auto registered = eventLog.registerSource(program);
  if (registered) return std::nullopt;
  return sourceWarning(
      "could not be registered, so the Event Viewer shows the service's events without their "
      "text: " +
      registered.error().text);
}

std::optional<std::string> removeEventSourceUnlessShared(
    platform::EventLog& eventLog, const std::string& removed, const std::string& program,
    const std::expected<std::vector<platform::InstalledService>, platform::Error>& services) {
  // Without the list nobody can tell whether another service still needs the source, so it is
  // kept.
  if (!services) return sourceWarning("stays: " + services.error().text);
  const std::string_view programName = fileNameOf(program);
  // The removed service may still be listed, so it is skipped by name: "JOBS" does not count when
  // "jobs" was removed. Only file names are compared, so a copy in another folder keeps the
  // source.
  const bool shared = std::ranges::any_of(*services, [&](const platform::InstalledService& service) {
    return !equalIgnoringAsciiCase(service.name, removed) &&
           runsAsServiceOf(service.commandLine, programName);
  });
  if (shared) return std::nullopt;
  const auto removedSource = eventLog.removeSource();
  if (removedSource) return std::nullopt;
  return sourceWarning("could not be removed: " + removedSource.error().text);
}

}  // namespace tarnwick::app
