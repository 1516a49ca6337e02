#include "tasks/registration.h"

#include <atomic>
#include <memory>

#include "logging/logger.h"
#include "platform/process_end.h"
#include "tasks/command_run.h"

namespace tarnwick::tasks {
namespace {

// The job of an entry. It carries the command text alone; everything else a run needs is looked up when it
// runs. With "Overlap": "skip", an activation that finds the entry's previous run still going starts
// nothing and says so. Once the process has begun to end, an activation starts nothing at all.
schedule::Job jobFor(const std::string& command, const RunControls& controls) {
  if (!controls.skipWhileRunning) {
    return [command, controls] {
      if (!platform::processIsEnding()) runJob(command, controls);
    };
  }
  auto running = std::make_shared<std::atomic<bool>>(false);
  return [command, controls, running] {
    if (platform::processIsEnding()) return;
    if (running->exchange(true)) {
      logging::logPlain(logging::Level::Error, {"skipped, still running: ", command});
      return;
    }
    runJob(command, controls);
    running->store(false);
  };
}

}  // namespace

void addCrontabTask(const Registrar& registrar, std::string expression, std::string command,
                    const RunControls& controls) {
  schedule::AddEntryResult added = registrar.addEntry(expression, jobFor(command, controls));
  platform::MutexLock lock(registrar.taskList.lock);
  registrar.taskList.records.push_back(
      CrontabTaskList{added.id, std::move(command), std::move(expression), std::move(added.error)});
}

// One after another, in the order of the file: never more than one registration at once, the entry IDs and
// the rows of the table follow the configuration, and no thread has to be started and waited for.
void registerTaskDefinitions(const Registrar& registrar,
                             const std::vector<config::CrontabCmdList>& definitions) {
  for (const config::CrontabCmdList& definition : definitions) {
    const std::expected<RunControls, std::string> controls = readRunControls(definition);
    if (controls) {
      addCrontabTask(registrar, definition.Crontab, definition.Cmd, *controls);
      continue;
    }
    // Refused like an expression the parser refuses: no entry, ID 0 and the reason in the table.
    platform::MutexLock lock(registrar.taskList.lock);
    registrar.taskList.records.push_back(
        CrontabTaskList{0, definition.Cmd, definition.Crontab, platform::Error{controls.error()}});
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
