#include "app/service_mode.h"

#include <string_view>

#include "app/cluster_link.h"
#include "app/configuration_reload.h"
#include "app/main_flow.h"
#include "config/config.h"
#include "config/configuration_warnings.h"
#include "logging/logger.h"
#include "platform/console.h"
#include "platform/process_end.h"
#include "platform/program_search.h"
#include "platform/service.h"
#include "platform/service_folder.h"
#include "platform/write_access.h"
#include "schedule/scheduler.h"
#include "table/display_width.h"
#include "tasks/command_run.h"
#include "tasks/task_list.h"
#include "tasks/task_table.h"

namespace tarnwick::app {
namespace {

void recordFatalStop(std::string_view message) { logging::logPlain(logging::Level::Error, {message}); }

// The start as the log tells it: how many tasks run and, for each refused one, its expression and why.
void recordStart(const std::string& folder) {
  tasks::TaskList& list = tasks::taskList();
  platform::MutexLock lock(list.lock);
  std::size_t refused = 0;
  for (const tasks::CrontabTaskList& record : list.records) refused += record.Id == 0 ? 1 : 0;
  logging::logPlain(logging::Level::Info,
                    {kServiceStartedRecord, folder, ": ", std::to_string(list.records.size() - refused),
                     " tasks registered, ", std::to_string(refused), " refused"});
  recordRefusedTasks(list);
}

[[noreturn]] void serve(platform::ServiceControl& control) {
  table::initEastAsianMode();
  platform::installInterruptHandling();
  logging::initLog();
  platform::recordFatalStopsWith(recordFatalStop);
  auto held = platform::holdServiceFolder();
  if (!held) platform::fatalStop(held.error().text);
  // Never freed: the reloads read through it until the process ends.
  platform::ServiceFolder& folder = *held->release();
  config::initServiceConfig(folder);
  if (auto checked = checkWhatTheServiceRuns(folder); !checked) platform::fatalStop(checked.error().text);
  lockWorkingFolder(folder.path());
  // Unattended, a shell that cannot run must stop the start rather than the first run, hours later.
  if (auto runs = tasks::checkExecModeRuns(*config::configuration(), platform::findProgram); !runs) {
    platform::fatalStop(runs.error().text);
  }

  const ConfiguredTasks configured = registerConfiguredTasks("service");
  schedule::Scheduler& scheduler = configured.scheduler;
  // The journal of the service manager keeps what a console would have shown, ahead of the records that
  // follow it there too; nothing is read.
  platform::writeStandardOutput(kStartupMessage);
  platform::writeStandardOutput(tasks::renderTaskTable(tasks::taskList()) + "\n");
  recordStart(folder.path());
  recordConfigurationWarnings(*config::configuration());
  configured.cluster.recordReach();
  schedule::startScheduler(scheduler, configured.caughtUpTo);
  const std::unique_ptr<ConfigurationReloads> reloads =
      startReloads({scheduler, configured.tasks, configured.cluster}, ReloadAudience::kService);
  control.reportRunning();

  control.waitForStop([&reloads] { reloads->reloadNow(); });
  // No reload after the stop: the log ends with the stop's record.
  reloads->stop();
  schedule::stopScheduler(scheduler);
  if (!platform::beginEnding()) platform::awaitProcessEnd();
  platform::endTimedRuns();
  configured.cluster.release();
  logging::logPlain(logging::Level::Info, {kServiceStoppedRecord});
  platform::endProcess(0);
}

}  // namespace

void recordRefusedTasks(tasks::TaskList& list) {
  for (const tasks::CrontabTaskList& record : list.records) {
    if (record.Id != 0) continue;
    const std::string_view reason =
        record.ErrMsg ? std::string_view(record.ErrMsg->text) : std::string_view();
    logging::logPlain(logging::Level::Error, {"refused \"", record.Crontab, "\": ", reason});
  }
}

void recordConfigurationWarnings(const config::JsonValue& configuration) {
  for (const std::string& warning : config::configurationWarnings(configuration)) {
    logging::logPlain(logging::Level::Error, {warning});
  }
}

// Nobody but the administrators may change what the service runs: neither the configuration, nor the folder
// that holds it (where it could be replaced), nor the program.
std::expected<void, platform::Error> checkWhatTheServiceRuns(const std::string& folder,
                                                             const std::string& configurationFile) {
  auto paths = platform::serviceProgramFiles();
  if (!paths) return std::unexpected(paths.error());
  paths->insert(paths->begin(), {folder, configurationFile});
  for (const std::string& path : *paths) {
    if (auto checked = platform::checkOnlyAdministratorsCanWrite(path); !checked) return checked;
  }
  return {};
}

std::expected<void, platform::Error> checkWhatTheServiceRuns(platform::ServiceFolder& folder) {
  if (auto checked = folder.checkFolder(); !checked) return checked;
  const auto programs = platform::serviceProgramFiles();
  if (!programs) return std::unexpected(programs.error());
  for (const std::string& path : *programs) {
    if (auto checked = platform::checkOnlyAdministratorsCanWrite(path); !checked) return checked;
  }
  return {};
}

void runServiceMode(const std::string& folder) {
  if (auto entered = platform::changeCurrentDirectory(folder); !entered) {
    platform::writeStandardError("tarnwick: --service " + folder + ": " + entered.error().text + "\n");
    platform::endProcess(2);
  }
  const auto served = platform::runAsService(serve);
  // Only when this process was not started as a service.
  platform::writeStandardError(
      "tarnwick: --service: " + (served ? std::string("the service ended") : served.error().text) + "\n");
  platform::endProcess(2);
}

}  // namespace tarnwick::app
