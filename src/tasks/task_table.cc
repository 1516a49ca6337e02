/*
 * Turns the task list into a text table: a heading row, then one row per record, built under the
 * list's lock and rendered after it is released.
 */
#include "tasks/task_table.h"

namespace tarnwick::tasks {

table::Table buildTaskTable(TaskList& list) {
  table::Table table(table::kAsciiStyle, {
                                             {table::Alignment::kCenter, "任务ID"},
                                             {table::Alignment::kCenter, "表达式"},
                                             {table::Alignment::kCenter, "执行命令"},
                                             {table::Alignment::kCenter, "错误信息"},
                                         });
  // Held until the return, so that no append can move the records while the loop refers to them.
  platform::MutexLock lock(list.lock);
  for (const CrontabTaskList& record : list.records) {
    // A refused registration shows ID 0 and its error text; an accepted one shows "nil".
    table::Row row = {
        {table::Alignment::kRight, std::to_string(record.Id)},
        {table::Alignment::kCenter, record.Crontab},
        {table::Alignment::kCenter, record.Cmd},
        {table::Alignment::kCenter, record.ErrMsg ? record.ErrMsg->text : "nil"},
    };
    table.appendRow(std::move(row));
  }
  return table;
}

std::string renderTaskTable(TaskList& list) { return buildTaskTable(list).render(); }

}  // namespace tarnwick::tasks
