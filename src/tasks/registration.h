#pragma once
// Registration: every task definition becomes an entry of the scheduler and one record of the task list.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/task_definitions.h"
#include "schedule/scheduler.h"
#include "tasks/run_controls.h"
#include "tasks/task_list.h"

namespace tarnwick::tasks {

// What a registration touches, passed in so that tests can watch the scheduler calls.
struct Registrar {
  TaskList& taskList;
  std::function<schedule::AddEntryResult(std::string_view expression, schedule::Job job)> addEntry;
};

// Registers one definition: adds an entry whose job runs the command at each activation time, within the
// run controls, and appends the record (the entry ID, or 0 and the parser's error) under the task list lock.
void addCrontabTask(const Registrar& registrar, std::string expression, std::string command,
                    const RunControls& controls);

// Registers every definition, one after another in their order, on the calling thread; entry IDs and the
// task list then follow the definitions. A definition whose run controls are refused is recorded with ID 0
// and the reason, like a refused expression, and adds no entry. The scheduler form registers into the
// program's task list.
void registerTaskDefinitions(const Registrar& registrar,
                             const std::vector<config::CrontabCmdList>& definitions);
void registerTaskDefinitions(schedule::Scheduler& scheduler,
                             const std::vector<config::CrontabCmdList>& definitions);

}  // namespace tarnwick::tasks
