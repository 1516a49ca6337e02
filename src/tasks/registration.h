#pragma once
// Registration: every task definition becomes an entry of the scheduler and one record of the task list.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/task_definitions.h"
#include "platform/clock.h"
#include "schedule/scheduler.h"
#include "status/status_board.h"
#include "tasks/activation_claims.h"
#include "tasks/catch_up.h"
#include "tasks/run_controls.h"
#include "tasks/task_list.h"
#include "time/time_zone.h"

namespace tarnwick::tasks {

// What a registration touches, passed in so that tests can watch the scheduler calls.
struct Registrar {
  TaskList& taskList;
  std::function<schedule::AddEntryResult(std::string_view expression, schedule::Job job)> addEntry;
  // Only a replacement of the tasks removes entries.
  std::function<void(std::int32_t id)> removeEntry = {};
  // Where the runs of tasks with "CatchUp": "once" are written down; none: nowhere.
  CatchUpKeeper* catchUp = nullptr;
  // Where a relative "Dir" starts from (itself from the current directory when relative; empty: the
  // current directory), and where the folders are looked up.
  std::string workingFolder = {};
  platform::FileSystem& fileSystem = platform::localFileSystem();
  // Told of the tasks each time RegisteredTasks registers or replaces them, and of every run's start, end
  // and skip; none: nobody.
  status::StatusBoard* status = nullptr;
  // Where the activations are claimed, when the configuration shares its tasks with other machines; none:
  // every activation runs here.
  ActivationClaims* claims = nullptr;
};

// One run of a task, for the activation it is given.
using TaskRun = std::function<void(std::chrono::sys_seconds activation)>;

// Registers the definitions into `list` as registerTaskDefinitions does, with a scheduler in `model` of the
// call's own that is never started, so that no job runs: what the checks of a configuration show. A
// relative "Dir" starts from `workingFolder`, and folders are looked up in `fileSystem`, as a Registrar's.
void registerWithoutRunning(TaskList& list, schedule::Model model,
                            const std::vector<config::CrontabCmdList>& definitions,
                            const std::string& workingFolder = "",
                            platform::FileSystem& fileSystem = platform::localFileSystem());

// The registrar of the program's task list and `scheduler`.
Registrar registrarOf(schedule::Scheduler& scheduler);

// Registers one definition: adds an entry whose job runs the command at each activation time, within the
// run controls, and appends the record (the entry ID, or 0 and the parser's error) under the task list lock.
void addCrontabTask(const Registrar& registrar, std::string expression, std::string command,
                    const RunControls& controls);

// Registers every definition, one after another in their order, on the calling thread; entry IDs and the
// task list then follow the definitions. A definition whose run controls are refused, or whose "Name" an
// earlier definition has, is recorded with ID 0 and the reason, like a refused expression, and adds no entry.
// The scheduler form registers into the program's task list.
void registerTaskDefinitions(const Registrar& registrar,
                             const std::vector<config::CrontabCmdList>& definitions);
void registerTaskDefinitions(schedule::Scheduler& scheduler,
                             const std::vector<config::CrontabCmdList>& definitions);

// What a replacement of the tasks did.
struct ReplacementCounts {
  std::size_t tasks = 0;    // the definitions of the new list
  std::size_t added = 0;    // of them, those registered anew (refused ones included)
  std::size_t removed = 0;  // the old tasks that are gone (refused ones included)
  std::size_t refused = 0;  // the new list's refused tasks
};

// The tasks registered from a list of definitions, which a changed list can replace while the scheduler
// runs. Its records make up the registrar's task list, in the order of the definitions. Used by one thread
// at a time.
class RegisteredTasks {
 public:
  explicit RegisteredTasks(Registrar registrar);

  // Registers every definition, as registerTaskDefinitions does.
  void registerAll(const std::vector<config::CrontabCmdList>& definitions);

  // Puts the tasks of `definitions` in place of the current ones. A definition equal to a current task's
  // (its expression, its command and every other key, as written, its name no more and no less taken by an
  // earlier task) keeps that task: its entry ID, its
  // schedule's next activation, its run state, its record. Identical definitions pair off in order. Every
  // other definition is registered anew, with the next entry IDs; current tasks left unpaired are removed:
  // their entries go, and no run of theirs starts any more, while runs already going finish. With
  // `reregisterAll`, no task is kept.
  ReplacementCounts replace(const std::vector<config::CrontabCmdList>& definitions, bool reregisterAll);

  // Where the activations of the tasks registered from now on are claimed (see Registrar::claims).
  void setClaims(ActivationClaims* claims) { registrar_.claims = claims; }

  // The registered tasks that ask for catching up.
  std::vector<CatchUpKey> catchUpKeys() const;

  // For each registered task that asks for catching up and whose schedule, in `model`, had activations
  // after the last run `keeper` knows of and before `now`: records "catching up: N missed since ..." (the
  // last run in `zone`'s time) and hands one run for the latest of them to `startRun`, which writes that
  // activation down before its command starts. A task the keeper does not know has nothing to catch up.
  // `delaysOnEpochMultiples`: the scheduler's (see Scheduler::setDelaysOnEpochMultiples).
  void catchUpMissedRuns(const CatchUpKeeper& keeper, schedule::Model model, platform::WallTime now,
                         const time::TimeZone& zone,
                         const std::function<void(std::function<void()>)>& startRun,
                         bool delaysOnEpochMultiples = false) const;

  // Brings the registrar's catch-up state to the tasks as they are now, at the start and after every
  // replacement: forgets the tasks that no definition asks to catch up any more, keeps those refused for
  // the moment, and remembers `now` for the registered ones it does not know yet. The state file is read
  // first, once; while it has not been and no definition asks for catching up, it is left alone.
  void rememberCatchUpTasks(platform::WallTime now);

 private:
  struct Task {
    config::CrontabCmdList definition;
    bool nameTaken;  // an earlier task of the list has its name: refused
    CrontabTaskList record;
    std::shared_ptr<std::atomic<bool>> retired;  // set when the task is removed
    TaskRun catchUpRun;                          // for a registered task with "CatchUp": "once" alone
  };

  Registrar registrar_;
  std::vector<Task> tasks_;
};

}  // namespace tarnwick::tasks
