#include "app/main_flow.h"

#include <memory>
#include <string>

#include "config/config.h"
#include "config/task_definitions.h"
#include "logging/logger.h"
#include "platform/console.h"
#include "platform/process_end.h"
#include "schedule/scheduler.h"
#include "table/display_width.h"
#include "table/task_table.h"
#include "tasks/registration.h"
#include "tasks/task_list.h"

namespace tarnwick::app {
namespace {

constexpr char kStartupMessage[] = "程序已启动，请不要关闭终端\n";
constexpr char kPrompt[] = "输入任意键退出\n";

// Only the exact text "s" selects the seconds model; anything else, of any kind, the standard one.
schedule::Model modelFromConfiguration() {
  const config::JsonValue* model = config::lookup("app.model");
  if (model != nullptr && model->isString() && model->asString() == "s") return schedule::Model::Seconds;
  return schedule::Model::Standard;
}

[[noreturn]] void runMainFlow() {
  // The scheduler lives until the process ends; runs may still be using it when it does.
  schedule::Scheduler& scheduler = *schedule::newScheduler(modelFromConfiguration()).release();

  const std::vector<config::CrontabCmdList> definitions =
      config::readTaskDefinitions(config::lookup("app.crontab_cmd"));
  tasks::registerTaskDefinitions(scheduler, definitions);

  schedule::startScheduler(scheduler);
  platform::writeStandardOutput(kStartupMessage);
  platform::writeStandardOutput(table::renderTaskTable(tasks::taskList()) + "\n");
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
