#include "app/main_flow.h"

#include <memory>
#include <string>

#include "app/command_line_options.h"
#include "app/service_option.h"
#include "config/config.h"
#include "logging/logger.h"
#include "platform/console.h"
#include "platform/process_end.h"
#include "schedule/scheduler.h"
#include "table/display_width.h"
#include "tasks/registration.h"
#include "tasks/settings.h"
#include "tasks/task_list.h"
#include "tasks/task_table.h"

namespace tarnwick::app {
namespace {

constexpr char kPrompt[] = "输入任意键退出\n";

[[noreturn]] void runMainFlow() {
  schedule::Scheduler& scheduler = registerConfiguredTasks();

  schedule::startScheduler(scheduler);
  platform::writeStandardOutput(kStartupMessage);
  platform::writeStandardOutput(tasks::renderTaskTable(tasks::taskList()) + "\n");
  platform::writeStandardOutput(kPrompt);

  platform::waitForInputLine();

  // No further runs start; runs in flight are abandoned, so the completion signal is not awaited.
  schedule::stopScheduler(scheduler);
  platform::endProcess(0);
}

}  // namespace

schedule::Scheduler& registerConfiguredTasks() {
  const std::shared_ptr<const config::JsonValue> configuration = config::configuration();
  // The scheduler lives until the process ends; runs may still be using it when it does.
  schedule::Scheduler& scheduler = *schedule::newScheduler(tasks::configuredModel(*configuration)).release();
  const std::vector<config::CrontabCmdList> definitions = tasks::configuredTaskDefinitions(*configuration);
  tasks::registerTaskDefinitions(scheduler, definitions);
  return scheduler;
}

void runConsoleProgram() {
  table::initEastAsianMode();
  platform::installInterruptHandling();
  logging::initLog();
  config::initConfig();
  runMainFlow();
}

void runProgram(const std::vector<std::string>& arguments) {
  using Mode = CommandLineOptions::Mode;
  const CommandLineOptions options = readCommandLine(arguments);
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
      platform::writeStandardError(std::string("tarnwick: --service needs the folder of a configuration\n") +
                                   kUsage);
      platform::endProcess(2);
    case Mode::kService:
    case Mode::kInstallService:
    case Mode::kUninstallService:
      runServiceOption(options);
  }
  runConsoleProgram();
}

}  // namespace tarnwick::app
