#pragma once
// The table of registered tasks that the program prints at start: one row per task record with its
// entry ID, schedule expression, command and registration error.

#include <string>

#include "table/text_table.h"
#include "tasks/task_list.h"

namespace tarnwick::tasks {

// The table of the task list, rows in the list's order, read under the task list lock.
table::Table buildTaskTable(TaskList& list) EXCLUDES(list.lock);

// The rendered task table in the process-wide East Asian mode, without a line end after the last line.
std::string renderTaskTable(TaskList& list);

}  // namespace tarnwick::tasks
