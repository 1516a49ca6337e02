#include "tasks/task_table.h"

#include <mutex>

namespace tarnwick::tasks {

table::Table buildTaskTable(TaskList& list) {
  table::Table table(table::kAsciiStyle, {
                                             {table::Alignment::kCenter, "任务ID"},
                                             {table::Alignment::kCenter, "表达式"},
                                             {table::Alignment::kCenter, "执行命令"},
                                             {table::Alignment::kCenter, "错误信息"},
                                         });
  const std::size_t count = list.records.size();
  for (std::size_t index = 0; index < count; ++index) {
    const CrontabTaskList& record = list.records[index];
    table::Row row = {
        {table::Alignment::kRight, std::to_string(record.Id)},
        {table::Alignment::kCenter, record.Crontab},
        {table::Alignment::kCenter, record.Cmd},
        {table::Alignment::kCenter, record.ErrMsg ? record.ErrMsg->text : "nil"},
    };
    const std::lock_guard guard(list.lock);
    table.appendRow(std::move(row));
  }
  return table;
}

std::string renderTaskTable(TaskList& list) { return buildTaskTable(list).render(); }

}  // namespace tarnwick::tasks
