#include "app/main_flow.h"

#include <memory>
#include <string>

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

constexpr char kStartupMessage[] = "程序已启动，请不要关闭终端\n";
constexpr char kPrompt[] = "输入任意键退出\n";

[[noreturn]] void runMainFlow() {
  const config::JsonValue& configuration = config::configuration();
  // The scheduler lives until the process ends; runs may still be using it when it does.
  schedule::Scheduler& scheduler = *schedule::newScheduler(tasks::configuredModel(configuration)).release();

  const std::vector<config::CrontabCmdList> definitions = tasks::configuredTaskDefinitions(configuration);
  tasks::registerTaskDefinitions(scheduler, definitions);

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

void runProgram() {
  table::initEastAsianMode();
  platform::installInterruptHandling();
  logging::initLog();
  config::initConfig();
  runMainFlow();
}

}  // namespace tarnwick::app
