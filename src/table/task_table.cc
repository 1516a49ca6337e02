/*
 * Turns a task list into a bordered text table with one body row per record, in list order, and
 * renders it as one string. An empty list still gives the header.
 */
#include "table/task_table.h"

#include <mutex>

namespace tarnwick::table {

Table buildTaskTable(tasks::TaskList& list) {
  Table table(kAsciiStyle, {
                               {Alignment::kCenter, "任务ID"},
                               {Alignment::kCenter, "表达式"},
                               {Alignment::kCenter, "执行命令"},
                               {Alignment::kCenter, "错误信息"},
                           });
  const std::size_t count = list.records.size();
  for (std::size_t index = 0; index < count; ++index) {
    const tasks::CrontabTaskList& record = list.records[index];
    // ErrMsg may be null, and is then shown as "nil".
    Row row = {
        {Alignment::kRight, std::to_string(record.Id)},
        {Alignment::kCenter, record.Crontab},
        {Alignment::kCenter, record.Cmd},
        {Alignment::kCenter, record.ErrMsg ? record.ErrMsg->text : "nil"},
    };
    const std::lock_guard guard(list.lock);
    table.appendRow(std::move(row));
  }
  return table;
}

// Widths follow the process-wide East Asian mode, so initEastAsianMode() has to run first for it
// to count.
std::string renderTaskTable(tasks::TaskList& list) { return buildTaskTable(list).render(); }

}  // namespace tarnwick::table
