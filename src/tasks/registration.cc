#include "tasks/registration.h"

#include "tasks/command_run.h"

namespace tarnwick::tasks {

void addCrontabTask(const Registrar& registrar, std::string expression, std::string command) {
  // The job carries the command text alone; everything else a run needs is looked up when it runs.
  schedule::Job job = [command] { runJob(command); };
  schedule::AddEntryResult added = registrar.addEntry(expression, std::move(job));
  platform::MutexLock lock(registrar.taskList.lock);
  registrar.taskList.records.push_back(
      CrontabTaskList{added.id, std::move(command), std::move(expression), std::move(added.error)});
}

// One after another, in the order of the file: never more than one registration at once, the entry IDs and
// the rows of the table follow the configuration, and no thread has to be started and waited for.
void registerTaskDefinitions(const Registrar& registrar,
                             const std::vector<config::CrontabCmdList>& definitions) {
  for (const config::CrontabCmdList& definition : definitions) {
    addCrontabTask(registrar, definition.Crontab, definition.Cmd);
  }
}

void registerTaskDefinitions(schedule::Scheduler& scheduler,
                             const std::vector<config::CrontabCmdList>& definitions) {
  const Registrar registrar{taskList(), [&scheduler](std::string_view expression, schedule::Job job) {
                              return schedule::addEntry(scheduler, expression, std::move(job));
                            }};
  registerTaskDefinitions(registrar, definitions);
}

}  // namespace tarnwick::tasks
