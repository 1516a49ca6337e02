#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/service_events_windows.h"
#include "app/service_mode.h"
#include "app/service_option.h"
#include "app/service_readiness.h"
#include "config/config_file.h"
#include "logging/logger.h"
#include "platform/console.h"
#include "platform/event_log_windows.h"
#include "platform/file_system.h"
#include "platform/process_end.h"
#include "platform/program_search.h"
#include "platform/service_folder.h"
#include "platform/service_manager_windows.h"
#include "platform/service_windows.h"
#include "platform/write_access.h"

namespace tarnwick::app {
namespace {

using namespace std::chrono_literals;

// How long the installation waits for the new service to run, and the removal for it to stop.
constexpr std::chrono::milliseconds kStartBound = 30s;
constexpr std::chrono::milliseconds kStopBound = 30s;

[[noreturn]] void refuse(const std::string& option, const std::string& message) {
  platform::writeStandardError("tarnwick: " + option + ": " + message + "\n");
  platform::endProcess(2);
}

void warnOf(const std::optional<std::string>& warning) {
  if (warning) platform::writeStandardError("tarnwick: warning: " + *warning + "\n");
}

// A path between quotation marks as the program's start-up code reads it back: backslashes at its end are
// doubled, so that the closing mark stays one (a Windows path holds no quotation mark).
std::string quotedPath(const std::string& path) {
  const std::size_t end = path.find_last_not_of('\\') + 1;
  return "\"" + path + std::string(path.size() - end, '\\') + "\"";
}

// Services are the administrators' business; a console that was not opened as administrator gets a token
// without those rights even for an administrator's account.
void refuseUnlessElevated(const std::string& option) {
  const auto elevated = platform::runsElevated();
  if (!elevated) refuse(option, elevated.error().text);
  if (!*elevated) {
    refuse(option,
           "only an administrator may change the system's services: run it again from a console opened "
           "with \"Run as administrator\"");
  }
}

[[noreturn]] void installService(const std::string& name) {
  const std::string option = "--install-service";
  refuseUnlessElevated(option);
  const auto exists = platform::serviceExists(name);
  if (!exists) refuse(option, exists.error().text);
  if (*exists) {
    refuse(option, "a service named " + name +
                       " exists already: remove it first with tarnwick --uninstall-service " + name +
                       ", or give this one another name");
  }

  platform::FileSystem& fileSystem = platform::localFileSystem();
  const auto folder = fileSystem.currentDirectory();
  if (!folder) refuse(option, folder.error().text);
  const auto warnings = checkServiceReadiness({fileSystem, platform::findProgram});
  if (!warnings) refuse(option, warnings.error().text);
  for (const std::string& warning : *warnings)
    platform::writeStandardError("tarnwick: warning: " + warning + "\n");

  // The service runs whatever these hold with the system's own rights: nobody else may change them, nor put
  // another folder in this one's place, as the service checks at its start. The readiness check has found the
  // configuration in this folder.
  if (const auto held = platform::holdServiceFolder(); !held) refuse(option, held.error().text);
  if (const auto checked = checkWhatTheServiceRuns(*folder, *config::findConfigFile(fileSystem)); !checked) {
    refuse(option, checked.error().text);
  }
  const auto program = platform::thisProgramFile();
  if (!program) refuse(option, program.error().text);
  const auto installer = platform::ownAccountSid();
  if (!installer) refuse(option, installer.error().text);

  const platform::ServiceDefinition definition{
      .name = name,
      .displayName = "tarnwick (" + *folder + ")",
      .description = "Runs the commands of " + *folder +
                     "\\config.json at the times its cron expressions give, and logs each run in " + *folder +
                     "\\logs.",
      .commandLine = quotedPath(*program) + " --service " + quotedPath(*folder),
      .installedBySid = *installer,
  };
  if (const auto created = platform::createService(definition); !created)
    refuse(option, created.error().text);
  // Before the start, so that the Event Viewer shows the service's first events with their text.
  warnOf(registerEventSource(platform::applicationEventLog(), *program));

  const auto started = platform::startServiceAndWait(name, kStartBound);
  if (!started)
    refuse(option, "service " + name + " is installed but did not start: " + started.error().text);
  if (!started->running) {
    refuse(option, "service " + name + " is installed but stopped at its start with code " +
                       std::to_string(started->exitCode) + ": see the log in " + *folder + "\\logs");
  }
  platform::writeStandardOutput("service " + name + " is installed and running the tasks of " + *folder +
                                "\n");
  platform::endProcess(0);
}

[[noreturn]] void uninstallService(const std::string& name) {
  const std::string option = "--uninstall-service";
  refuseUnlessElevated(option);
  const auto program = platform::thisProgramFile();
  if (!program) refuse(option, program.error().text);
  const auto removed = platform::stopAndDeleteService(name, kStopBound);
  if (!removed) refuse(option, removed.error().text);
  switch (*removed) {
    case platform::ServiceRemoval::kNotInstalled:
      refuse(option, "there is no service named " + name);
    case platform::ServiceRemoval::kDeleted:
      platform::writeStandardOutput("service " + name + " is removed\n");
      break;
    case platform::ServiceRemoval::kStoppedAndDeleted:
      platform::writeStandardOutput("service " + name + " is stopped and removed\n");
      break;
  }
  warnOf(removeEventSourceUnlessShared(platform::applicationEventLog(), name, *program,
                                       platform::installedServices()));
  platform::endProcess(0);
}

}  // namespace

void runServiceOption(const CommandLineOptions& options) {
  switch (options.mode) {
    case CommandLineOptions::Mode::kInstallService:
      installService(options.serviceName);
    case CommandLineOptions::Mode::kUninstallService:
      uninstallService(options.serviceName);
    case CommandLineOptions::Mode::kService:
    default:
      logging::processLogger().setMirror(eventLogMirror(platform::applicationEventLog()));
      runServiceMode(options.folder);
  }
}

}  // namespace tarnwick::app
