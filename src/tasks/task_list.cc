#include "tasks/task_list.h"

namespace tarnwick::tasks {

TaskList& taskList() {
  static TaskList* const list = new TaskList();  // outlives every thread: never destroyed
  return *list;
}

}  // namespace tarnwick::tasks
