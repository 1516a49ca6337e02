#include "tasks/registration.h"

#include <atomic>
#include <memory>
#include <optional>

#include "logging/logger.h"
#include "platform/clock.h"
#include "platform/process_end.h"
#include "tasks/command_run.h"

namespace tarnwick::tasks {
namespace {

// Set once a reload has removed the task: an activation that the scheduler had handed over before the
// removal reached it starts nothing either.
using RetiredFlag = std::shared_ptr<std::atomic<bool>>;

// The entry ID of a task, known once its run has been made and the entry added.
using EntryId = std::shared_ptr<std::atomic<std::int32_t>>;

// One run of a task, for the activation it is given. It carries the command text alone; everything else a
// run needs is looked up when it runs. With "Overlap": "skip", a run that finds the task's previous run
// still going starts nothing and says so. With "CatchUp": "once", the activation is written down before
// the command starts. Once the process has begun to end, or the task has been removed, a run starts
// nothing at all. The status board, when there is one, hears of the run's start, of its end with its result
// once its failure command too has ended (the run is alive until then, as "Overlap" sees it), and of a skip.
// With the registrar's claims, the activation is claimed first: one claimed by another machine starts
// nothing and says nothing (the catch-up state still notes it: it was run), and one that cannot be claimed
// is a run that could not start. "Overlap": "skip" then also looks at the runs of the other machines.
TaskRun runOf(const std::string& expression, const std::string& command, const RunControls& controls,
              RetiredFlag retired, EntryId entryId, const Registrar& registrar) {
  auto running = controls.skipWhileRunning ? std::make_shared<std::atomic<bool>>(false) : nullptr;
  CatchUpKeeper* const remembering = controls.catchUpOnce ? registrar.catchUp : nullptr;
  std::optional<ClusterTask> clusterTask;
  if (registrar.claims != nullptr) clusterTask.emplace(expression, command);
  return [expression, command, controls, running, retired, entryId, remembering, board = registrar.status,
          claims = registrar.claims, clusterTask](std::chrono::sys_seconds activation) {
    if (platform::processIsEnding() || retired->load()) return;
    const platform::Clock& clock = platform::systemClock();
    const TaskIdentity task{entryId->load(), expression};
    const auto notStarted = [&](const std::string& reason) {
      reportRunNotStarted(command, controls, task, reason);
      const platform::WallTime at = clock.now();
      if (board != nullptr) board->runEnded(task.id, at, at, reason);
    };
    const auto skipped = [&] {
      logSkipped(command, controls, task);
      if (board != nullptr) board->runSkipped(task.id, clock.now());
    };
    if (claims != nullptr) {
      const Claim claim = claims->claim(*clusterTask, activation);
      if (claim.outcome == ClaimOutcome::kFailed) return notStarted(claim.failure);
      if (claim.outcome == ClaimOutcome::kLost) {
        if (remembering != nullptr) remembering->remember(CatchUpKey{expression, command}, activation);
        if (board != nullptr) board->runTakenElsewhere(task.id, clock.now());
        return;
      }
    }
    if (running && running->exchange(true)) return skipped();
    std::unique_ptr<RunningMark> mark;
    if (running && claims != nullptr) {
      Marking marking = claims->markRunning(*clusterTask);
      if (marking.claim.outcome != ClaimOutcome::kWon) {
        running->store(false);
        if (marking.claim.outcome == ClaimOutcome::kLost) return skipped();
        return notStarted(marking.claim.failure);
      }
      mark = std::move(marking.mark);
    }
    if (remembering != nullptr) remembering->remember(CatchUpKey{expression, command}, activation);
    const platform::WallTime start = clock.now();
    if (board != nullptr) board->runStarted(task.id, start);
    const std::optional<RunFailure> failure = runJob(command, controls, task);
    if (board != nullptr) {
      board->runEnded(task.id, start, clock.now(), failure ? failure->error : status::kRunSucceeded);
    }
    mark.reset();
    if (running) running->store(false);
  };
}

// What the status board shows of a registered task.
status::RegisteredTask shownTask(const config::CrontabCmdList& definition, const CrontabTaskList& record) {
  const bool named = definition.Name.kind == config::RunControlSetting::Kind::kText;
  return {record.Id, named ? definition.Name.text : "", record.Crontab, record.Cmd,
          record.ErrMsg ? record.ErrMsg->text : ""};
}

// The record of one definition, registered with a run that `retired` can silence; appended to no list.
// A definition whose name an earlier one has (`nameTaken`) is refused. A registered task that catches up
// hands its run to `catchUpRun` too.
CrontabTaskList registerDefinition(const Registrar& registrar, const config::CrontabCmdList& definition,
                                   bool nameTaken, const RetiredFlag& retired,
                                   TaskRun* catchUpRun = nullptr) {
  std::expected<RunControls, std::string> controls =
      readRunControls(definition, registrar.fileSystem, registrar.workingFolder);
  if (controls && nameTaken) controls = std::unexpected(takenNameError(definition));
  if (!controls) {
    // Refused like an expression the parser refuses: no entry, ID 0 and the reason in the table.
    return CrontabTaskList{0, definition.Cmd, definition.Crontab, platform::Error{controls.error()}};
  }
  auto entryId = std::make_shared<std::atomic<std::int32_t>>(0);
  TaskRun taskRun = runOf(definition.Crontab, definition.Cmd, *controls, retired, entryId, registrar);
  schedule::AddEntryResult added = registrar.addEntry(definition.Crontab, taskRun);
  entryId->store(added.id);
  if (catchUpRun != nullptr && added.id != 0 && controls->catchUpOnce) *catchUpRun = std::move(taskRun);
  return CrontabTaskList{added.id, definition.Cmd, definition.Crontab, std::move(added.error)};
}

}  // namespace

void addCrontabTask(const Registrar& registrar, std::string expression, std::string command,
                    const RunControls& controls) {
  auto entryId = std::make_shared<std::atomic<std::int32_t>>(0);
  schedule::AddEntryResult added = registrar.addEntry(
      expression,
      runOf(expression, command, controls, std::make_shared<std::atomic<bool>>(false), entryId, registrar));
  entryId->store(added.id);
  platform::MutexLock lock(registrar.taskList.lock);
  registrar.taskList.records.push_back(
      CrontabTaskList{added.id, std::move(command), std::move(expression), std::move(added.error)});
}

// One after another, in the order of the file: never more than one registration at once, the entry IDs and
// the rows of the table follow the configuration, and no thread has to be started and waited for.
void registerTaskDefinitions(const Registrar& registrar,
                             const std::vector<config::CrontabCmdList>& definitions) {
  const std::vector<bool> nameTaken = takenNames(definitions);
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    CrontabTaskList record = registerDefinition(registrar, definitions[i], nameTaken[i],
                                                std::make_shared<std::atomic<bool>>(false));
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
  const std::vector<bool> nameTaken = takenNames(definitions);
  std::vector<Task> replacement;
  replacement.reserve(definitions.size());
  for (std::size_t at = 0; at < definitions.size(); ++at) {
    const config::CrontabCmdList& definition = definitions[at];
    // The first old task of the same definition not matched yet: identical definitions pair off in order.
    // A name freed or taken by another task makes the definition's outcome another.
    std::size_t match = tasks_.size();
    for (std::size_t i = 0; !reregisterAll && i < tasks_.size() && match == tasks_.size(); ++i) {
      if (!kept[i] && tasks_[i].definition == definition && tasks_[i].nameTaken == nameTaken[at]) match = i;
    }
    if (match < tasks_.size()) {
      kept[match] = true;
      replacement.push_back(std::move(tasks_[match]));
    } else {
      ++counts.added;
      auto retired = std::make_shared<std::atomic<bool>>(false);
      TaskRun catchUpRun;
      CrontabTaskList record =
          registerDefinition(registrar_, definition, nameTaken[at], retired, &catchUpRun);
      replacement.push_back(
          Task{definition, nameTaken[at], std::move(record), std::move(retired), std::move(catchUpRun)});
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

  if (registrar_.status != nullptr) {
    std::vector<status::RegisteredTask> shown;
    shown.reserve(tasks_.size());
    for (const Task& task : tasks_) shown.push_back(shownTask(task.definition, task.record));
    registrar_.status->tasksRegistered(std::move(shown), platform::systemClock().now());
  }
  platform::MutexLock lock(registrar_.taskList.lock);
  registrar_.taskList.records.clear();
  for (const Task& task : tasks_) registrar_.taskList.records.push_back(task.record);
  return counts;
}

std::vector<CatchUpKey> RegisteredTasks::catchUpKeys() const {
  std::vector<CatchUpKey> keys;
  for (const Task& task : tasks_) {
    if (task.catchUpRun) keys.push_back({task.definition.Crontab, task.definition.Cmd});
  }
  return keys;
}

void RegisteredTasks::catchUpMissedRuns(const CatchUpKeeper& keeper, schedule::Model model,
                                        platform::WallTime now, const time::TimeZone& zone,
                                        const std::function<void(std::function<void()>)>& startRun,
                                        bool delaysOnEpochMultiples) const {
  for (const Task& task : tasks_) {
    if (!task.catchUpRun) continue;
    const std::optional<std::chrono::sys_seconds> last =
        keeper.lastRun({task.definition.Crontab, task.definition.Cmd});
    // A task seen for the first time has nothing to catch up.
    if (!last) continue;
    const auto schedule = schedule::parseSchedule(task.definition.Crontab, model, delaysOnEpochMultiples);
    if (!schedule) continue;
    const std::optional<MissedActivations> missed = missedActivations(*schedule, *last, now);
    if (!missed) continue;
    const std::chrono::local_seconds lastLocal{last->time_since_epoch() + zone.periodAt(*last).offset};
    logging::logPlain(logging::Level::Info, {catchUpMessage(*missed, lastLocal)});
    const std::chrono::sys_seconds latest = missed->count > MissedActivations::kCountLimit
                                                ? latestActivationBefore(*schedule, missed->latest, now)
                                                : missed->latest;
    startRun([run = task.catchUpRun, latest] { run(latest); });
  }
}

void RegisteredTasks::rememberCatchUpTasks(platform::WallTime now) {
  CatchUpKeeper* const keeper = registrar_.catchUp;
  if (keeper == nullptr) return;
  std::vector<CatchUpKey> asking;
  for (const Task& task : tasks_) {
    if (asksToCatchUp(task.definition)) asking.push_back({task.definition.Crontab, task.definition.Cmd});
  }
  if (asking.empty() && !keeper->loaded()) return;
  keeper->load();
  keeper->adopt(catchUpKeys(), asking, std::chrono::floor<std::chrono::seconds>(now));
}

void registerWithoutRunning(TaskList& list, schedule::Model model,
                            const std::vector<config::CrontabCmdList>& definitions,
                            const std::string& workingFolder, platform::FileSystem& fileSystem) {
  const std::unique_ptr<schedule::Scheduler> scheduler = schedule::newScheduler(model);
  const Registrar registrar{list,
                            [&scheduler](std::string_view expression, schedule::Job job) {
                              return schedule::addEntry(*scheduler, expression, std::move(job));
                            },
                            {},
                            nullptr,
                            workingFolder,
                            fileSystem};
  registerTaskDefinitions(registrar, definitions);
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
