#pragma once
// The program-wide task list: one record per registration, appended under the task list lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace tarnwick::tasks {

// The outcome of registering one task definition.
struct CrontabTaskList {
  std::int32_t Id = 0;                    // entry ID, 0 when the registration failed
  std::string Cmd;                        // the definition's command text, unchanged
  std::string Crontab;                    // the definition's schedule expression, unchanged
  std::optional<platform::Error> ErrMsg;  // the registration error itself; none on success
};

struct TaskList {
  platform::Mutex lock;  // the task list lock
  std::vector<CrontabTaskList> records GUARDED_BY(lock);
};

// The one task list of the process; never freed.
TaskList& taskList();

}  // namespace tarnwick::tasks
