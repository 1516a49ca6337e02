/*
 * Tries out a configuration without running any of its tasks. A failed load or shell search ends
 * the check at once with its error; after that the tasks are registered into a list local to the
 * call, and each refused one adds a warning.
 */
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

  if (auto runs = tasks::checkExecModeRuns(*configuration, services.findProgram); !runs) {
    return std::unexpected(runs.error());
  }

  tasks::TaskList list;
  tasks::registerWithoutRunning(list, tasks::configuredModel(*configuration),
                                tasks::configuredTaskDefinitions(*configuration));

  std::vector<std::string> warnings;
  const platform::MutexLock lock(list.lock);
  for (const tasks::CrontabTaskList& record : list.records) {
    // An Id of 0 marks a refused record; its ErrMsg may be null, which leaves the warning without
    // a reason.
    if (record.Id != 0) continue;
    warnings.push_back("task \"" + record.Crontab +
                       "\" is refused: " + (record.ErrMsg ? record.ErrMsg->text : ""));
  }
  return warnings;
}

}  // namespace tarnwick::app
