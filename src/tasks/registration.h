#pragma once
// Registration: every task definition becomes an entry of the scheduler and one record of the task list.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/task_definitions.h"
#include "schedule/scheduler.h"
#include "tasks/task_list.h"

namespace tarnwick::tasks {

// A counting semaphore: at most `capacity` holders between take() and giveBack(). Once registration is
// over it is closed; taking a slot after that is a fault of the program and a fatal stop.
class RegistrationSlots {
 public:
  explicit RegistrationSlots(int capacity);

  void take();  // waits while every slot is taken
  void giveBack();
  void close();

 private:
  std::mutex lock_;
  std::condition_variable freed_;
  const int capacity_;
  int taken_ = 0;
  bool closed_ = false;
};

// The program-wide registration slots, three of them; never freed.
RegistrationSlots& registrationSlots();

// What a registration touches, passed in so that tests can watch the scheduler calls.
struct Registrar {
  RegistrationSlots& slots;
  TaskList& taskList;
  std::function<schedule::AddEntryResult(std::string_view expression, schedule::Job job)> addEntry;
};

// Registers one definition: takes a slot, adds an entry whose job runs the command at each activation
// time, appends the record (the entry ID, or 0 and the parser's error) under the task list lock, and gives
// the slot back.
void addCrontabTask(schedule::Scheduler& scheduler, std::string expression, std::string command);
void addCrontabTask(const Registrar& registrar, std::string expression, std::string command);

// Registers every definition, one after another in their order, on the calling thread; entry IDs and the
// task list then follow the definitions. The scheduler form also closes the program-wide slots, as nothing
// registers afterwards.
void registerTaskDefinitions(schedule::Scheduler& scheduler,
                             const std::vector<config::CrontabCmdList>& definitions);
void registerTaskDefinitions(const Registrar& registrar,
                             const std::vector<config::CrontabCmdList>& definitions);

}  // namespace tarnwick::tasks
