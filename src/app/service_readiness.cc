#include "app/service_readiness.h"

#include <memory>

#include "config/config_file.h"
#include "schedule/scheduler.h"
#include "tasks/command_run.h"
#include "tasks/registration.h"
#include "tasks/settings.h"
#include "tasks/task_list.h"

namespace tarnwick::app {

std::expected<std::vector<std::string>, platform::Error> checkServiceReadiness(
    const ReadinessServices& services) {
  const auto configuration = config::loadConfig(services.fileSystem);
  if (!configuration) return std::unexpected(configuration.error());

  const std::optional<tasks::Shell> shell =
      tasks::shellForExecMode(tasks::configuredExecMode(*configuration));
  if (!shell) return std::unexpected(platform::Error{std::string(tasks::kUnsupportedExecMode)});
  if (const auto programFile = services.findProgram(shell->program); !programFile) {
    return std::unexpected(platform::Error{std::string(tasks::kShellMissing) + programFile.error().text});
  }

  // Registered into a task list of the check's own, with a scheduler that is never started.
  const std::unique_ptr<schedule::Scheduler> scheduler =
      schedule::newScheduler(tasks::configuredModel(*configuration));
  tasks::TaskList list;
  const tasks::Registrar registrar{list, [&scheduler](std::string_view expression, schedule::Job job) {
                                     return schedule::addEntry(*scheduler, expression, std::move(job));
                                   }};
  tasks::registerTaskDefinitions(registrar, tasks::configuredTaskDefinitions(*configuration));

  std::vector<std::string> warnings;
  const platform::MutexLock lock(list.lock);
  for (const tasks::CrontabTaskList& record : list.records) {
    if (record.Id != 0) continue;
    warnings.push_back("task \"" + record.Crontab +
                       "\" is refused: " + (record.ErrMsg ? record.ErrMsg->text : ""));
  }
  return warnings;
}

}  // namespace tarnwick::app
