#include "tasks/registration.h"

#include <atomic>
#include <memory>

#include "logging/logger.h"
#include "platform/process_end.h"
#include "tasks/command_run.h"

namespace tarnwick::tasks {
namespace {

// Set once a reload has removed the task: an activation that the scheduler had handed over before the
// removal reached it starts nothing either.
using RetiredFlag = std::shared_ptr<std::atomic<bool>>;

// The job of an entry. It carries the command text alone; everything else a run needs is looked up when it
// runs. With "Overlap": "skip", an activation that finds the entry's previous run still going starts
// nothing and says so. Once the process has begun to end, or the task has been removed, an activation
// starts nothing at all.
schedule::Job jobFor(const std::string& command, const RunControls& controls, RetiredFlag retired) {
  if (!controls.skipWhileRunning) {
    return [command, controls, retired] {
      if (!platform::processIsEnding() && !retired->load()) runJob(command, controls);
    };
  }
  auto running = std::make_shared<std::atomic<bool>>(false);
  return [command, controls, running, retired] {
    if (platform::processIsEnding() || retired->load()) return;
    if (running->exchange(true)) {
      logging::logPlain(logging::Level::Error, {"skipped, still running: ", command});
      return;
    }
    runJob(command, controls);
    running->store(false);
  };
}

// The record of one definition, registered with a job that `retired` can silence; appended to no list.
CrontabTaskList registerDefinition(const Registrar& registrar, const config::CrontabCmdList& definition,
                                   const RetiredFlag& retired) {
  const std::expected<RunControls, std::string> controls = readRunControls(definition);
  if (!controls) {
    // Refused like an expression the parser refuses: no entry, ID 0 and the reason in the table.
    return CrontabTaskList{0, definition.Cmd, definition.Crontab, platform::Error{controls.error()}};
  }
  schedule::AddEntryResult added =
      registrar.addEntry(definition.Crontab, jobFor(definition.Cmd, *controls, retired));
  return CrontabTaskList{added.id, definition.Cmd, definition.Crontab, std::move(added.error)};
}

}  // namespace

void addCrontabTask(const Registrar& registrar, std::string expression, std::string command,
                    const RunControls& controls) {
  schedule::AddEntryResult added =
      registrar.addEntry(expression, jobFor(command, controls, std::make_shared<std::atomic<bool>>(false)));
  platform::MutexLock lock(registrar.taskList.lock);
  registrar.taskList.records.push_back(
      CrontabTaskList{added.id, std::move(command), std::move(expression), std::move(added.error)});
}

// One after another, in the order of the file: never more than one registration at once, the entry IDs and
// the rows of the table follow the configuration, and no thread has to be started and waited for.
void registerTaskDefinitions(const Registrar& registrar,
                             const std::vector<config::CrontabCmdList>& definitions) {
  for (const config::CrontabCmdList& definition : definitions) {
    CrontabTaskList record =
        registerDefinition(registrar, definition, std::make_shared<std::atomic<bool>>(false));
    platform::MutexLock lock(registrar.taskList.lock);
    registrar.taskList.records.push_back(std::move(record));
  }
}

RegisteredTasks::RegisteredTasks(Registrar registrar) : registrar_(std::move(registrar)) {}

void RegisteredTasks::registerAll(const std::vector<config::CrontabCmdList>& definitions) {
  replace(definitions, true);
}

ReplacementCounts RegisteredTasks::replace(const std::vector<config::CrontabCmdList>& definitions,
                                           bool reregisterAll) {
  ReplacementCounts counts{definitions.size(), 0, 0, 0};
  std::vector<bool> kept(tasks_.size(), false);
  std::vector<Task> replacement;
  replacement.reserve(definitions.size());
  for (const config::CrontabCmdList& definition : definitions) {
    // The first old task of the same definition not matched yet: identical definitions pair off in order.
    std::size_t match = tasks_.size();
    for (std::size_t i = 0; !reregisterAll && i < tasks_.size() && match == tasks_.size(); ++i) {
      if (!kept[i] && tasks_[i].definition == definition) match = i;
    }
    if (match < tasks_.size()) {
      kept[match] = true;
      replacement.push_back(std::move(tasks_[match]));
    } else {
      ++counts.added;
      auto retired = std::make_shared<std::atomic<bool>>(false);
      CrontabTaskList record = registerDefinition(registrar_, definition, retired);
      replacement.push_back(Task{definition, std::move(record), std::move(retired)});
    }
    counts.refused += replacement.back().record.Id == 0 ? 1 : 0;
  }
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    if (kept[i]) continue;
    ++counts.removed;
    tasks_[i].retired->store(true);
    if (tasks_[i].record.Id != 0) registrar_.removeEntry(tasks_[i].record.Id);
  }
  tasks_ = std::move(replacement);

  platform::MutexLock lock(registrar_.taskList.lock);
  registrar_.taskList.records.clear();
  for (const Task& task : tasks_) registrar_.taskList.records.push_back(task.record);
  return counts;
}

Registrar registrarOf(schedule::Scheduler& scheduler) {
  return Registrar{taskList(),
                   [&scheduler](std::string_view expression, schedule::Job job) {
                     return schedule::addEntry(scheduler, expression, std::move(job));
                   },
                   [&scheduler](std::int32_t id) { schedule::removeEntry(scheduler, id); }};
}

void registerTaskDefinitions(schedule::Scheduler& scheduler,
                             const std::vector<config::CrontabCmdList>& definitions) {
  registerTaskDefinitions(registrarOf(scheduler), definitions);
}

}  // namespace tarnwick::tasks
