/*
 * Turns the command line into one way for the process to run and end, and wires up the objects
 * that scheduled runs depend on. runProgram picks the mode; the console path sets up the log, then
 * the configuration, then the folder lock, and only then enters runMainFlow, which starts the
 * scheduler and blocks on input. registerConfiguredTasks builds the cluster link, the status
 * keeping, the scheduler and the registered tasks from one configuration snapshot and connects
 * them before anything is started. These objects are allocated and never deleted, so references to
 * them stay valid for every thread.
 */
#include "app/main_flow.h"

#include <memory>
#include <string>
#include <variant>

#include "app/cluster_link.h"
#include "app/command_line_options.h"
#include "app/configuration_reload.h"
#include "app/run_option.h"
#include "app/service_option.h"
#include "app/status_keeping.h"
#include "app/status_option.h"
#include "config/config.h"
#include "logging/logger.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/instance_lock.h"
#include "platform/process_end.h"
#include "platform/zone_database.h"
#include "schedule/scheduler.h"
#include "table/display_width.h"
#include "tasks/catch_up.h"
#include "tasks/registration.h"
#include "tasks/settings.h"
#include "tasks/task_list.h"
#include "tasks/task_table.h"

namespace tarnwick::app {
namespace {

[[noreturn]] void runMainFlow() {
  const ConfiguredTasks configured = registerConfiguredTasks("console");
  schedule::Scheduler& scheduler = configured.scheduler;

  schedule::startScheduler(scheduler, configured.caughtUpTo);
  platform::writeStandardOutput(kStartupMessage);
  platform::writeStandardOutput(tasks::renderTaskTable(tasks::taskList()) + "\n");
  platform::writeStandardOutput(kPrompt);
  // Never stopped: the process ends with it.
  configured.cluster.recordReach();
  // Held in a local because destroying the object ends the watching: it has to stay alive while
  // the wait below blocks. A discarded return value would end the reloads at once.
  const std::unique_ptr<ConfigurationReloads> reloads =
      startReloads({scheduler, configured.tasks, configured.cluster}, ReloadAudience::kConsole);

  platform::waitForInputLine();

  // No further runs start; runs in flight are abandoned, so the completion signal is not awaited.
  schedule::stopScheduler(scheduler);
  // Comes after the scheduler is stopped, so that no further activation starts on a link already
  // released.
  configured.cluster.release();
  platform::endProcess(0);
}

}  // namespace

// The two settings are checked independently, so a configuration with both wrong gets two error
// records. Neither error stops the program, and the values read here are dropped.
void recordRunSettingErrors(const config::JsonValue& configuration) {
  const std::expected<std::string, std::string> failureCommand =
      tasks::configuredFailureCommand(configuration);
  if (!failureCommand) logging::logPlain(logging::Level::Error, {failureCommand.error()});
  const std::expected<bool, std::string> details = tasks::configuredLogDetails(configuration);
  if (!details) logging::logPlain(logging::Level::Error, {details.error()});
}

void lockWorkingFolder(const std::string& folder) {
  auto lock = platform::lockInstanceFile(platform::kInstanceLockFile);
  if (lock) {
    // Gives up ownership of the lock object instead of unlocking: were it destroyed on return, the
    // folder would be open to a second instance.
    lock->release();  // held until the process ends
    return;
  }
  if (const auto* another = std::get_if<platform::HeldByAnother>(&lock.error())) {
    // The holder's process ID is optional: with 4120 the message ends in "(process 4120)", without
    // one in "(process unknown)".
    const std::string holder = another->processId ? std::to_string(*another->processId) : "unknown";
    platform::fatalStop("another tarnwick is running in " + folder + " (process " + holder + ")");
  }
  platform::fatalStop(platform::withContext(folder, std::get<platform::Error>(lock.error())).text);
}

ConfiguredTasks registerConfiguredTasks(const std::string& mode) {
  const std::shared_ptr<const config::JsonValue> configuration = config::configuration();
  auto setting = clusterSettingOf(*configuration);
  if (!setting) platform::fatalStop(setting.error());
  auto connected = connectCluster(std::move(*setting));
  if (!connected) platform::fatalStop(connected.error());
  // Copied before the next line moves the original into the link; the wiring below still needs its
  // setting and claims.
  const ClusterConnection connection = *connected;
  auto& cluster = *new ClusterLink(std::move(*connected));
  // The scheduler, the tasks and the status file live until the process ends; runs may still be using them
  // when it does.
  auto& statusKeeping = *new StatusKeeping(mode);
  // Asks the link on each call instead of capturing the connection above, so the status shows the
  // connection then in force. The claims are dereferenced only once a setting is known to be
  // present.
  statusKeeping.board().setClusterState([&cluster]() -> std::optional<status::ClusterState> {
    const ClusterConnection connection = cluster.current();
    if (!connection.setting) return std::nullopt;
    return status::ClusterState{connection.setting->name, connection.claims->answeredLast()};
  });
  schedule::SchedulerServices services;
  // Must precede newScheduler, which takes the services by move; the scheduler itself is made
  // known to the status keeping afterwards, once it exists.
  statusKeeping.watchNextActivations(services);
  const schedule::Model model = tasks::configuredModel(*configuration);
  schedule::Scheduler& scheduler = *schedule::newScheduler(model, std::move(services)).release();
  scheduler.setDelaysOnEpochMultiples(connection.setting.has_value());
  statusKeeping.useScheduler(scheduler);
  auto& keeper =
      *new tasks::CatchUpKeeper(platform::localFileSystem(), std::string(tasks::kCatchUpStateFile));
  tasks::Registrar registrar = tasks::registrarOf(scheduler);
  // The registrar is filled in completely before it is moved into the registered tasks; a pointer
  // set on it later would not reach them.
  registrar.catchUp = &keeper;
  registrar.status = &statusKeeping.board();
  registrar.claims = connection.claims;
  auto& registered = *new tasks::RegisteredTasks(std::move(registrar));
  registered.registerAll(tasks::configuredTaskDefinitions(*configuration));
  recordRunSettingErrors(*configuration);

  // One reading for the catch-up and the scheduler's start.
  const platform::WallTime now = platform::systemClock().now();
  // Only registered tasks that catch up have missed runs to make up.
  if (!registered.catchUpKeys().empty()) {
    keeper.load();
    registered.catchUpMissedRuns(keeper, model, now, platform::localZone(),
                                 schedule::SchedulerServices::startRunOnThread,
                                 connection.setting.has_value());
  }
  // Runs even when no task catches up, and after any missed runs were made up, with the same
  // instant that the scheduler later starts from.
  registered.rememberCatchUpTasks(now);
  return {scheduler, registered, now, cluster};
}

void runConsoleProgram() {
  table::initEastAsianMode();
  platform::installInterruptHandling();
  logging::initLog();
  config::initConfig();
  // The folder serves only the lock's messages, so "." is enough when the current directory cannot
  // be read.
  lockWorkingFolder(platform::localFileSystem().currentDirectory().value_or("."));
  runMainFlow();
}

void runProgram(const std::vector<std::string>& arguments) {
  using Mode = CommandLineOptions::Mode;
  const CommandLineOptions options = readCommandLine(arguments);
  // No case has a break: each relies on its last call not returning, and a new case must do the
  // same or control runs on into the next one. The call after the switch covers a mode that
  // matches no case.
  switch (options.mode) {
    case Mode::kConsole:
      runConsoleProgram();
    case Mode::kHelp:
      platform::writeStandardOutput(kUsage);
      platform::endProcess(0);
    case Mode::kVersion:
      platform::writeStandardOutput("tarnwick " TARNWICK_VERSION "\n");
      platform::endProcess(0);
    case Mode::kUsageError:
      platform::writeStandardError("tarnwick: " + options.usageError + "\n" + kUsage);
      platform::endProcess(2);
    case Mode::kStatus:
      runStatusOption(options);
    case Mode::kRun:
      runRunOption(options);
    case Mode::kService:
    case Mode::kInstallService:
    case Mode::kUninstallService:
      runServiceOption(options);
  }
  runConsoleProgram();
}

}  // namespace tarnwick::app
