#include "tasks/registration.h"

#include "platform/process_end.h"
#include "tasks/command_run.h"

namespace tarnwick::tasks {
namespace {

constexpr int kRegistrationSlots = 3;

Registrar programRegistrar(schedule::Scheduler& scheduler) {
  return Registrar{registrationSlots(), taskList(),
                   [&scheduler](std::string_view expression, schedule::Job job) {
                     return schedule::addEntry(scheduler, expression, std::move(job));
                   }};
}

}  // namespace

RegistrationSlots::RegistrationSlots(int capacity) : capacity_(capacity) {}

void RegistrationSlots::take() {
  std::unique_lock lock(lock_);
  if (closed_) platform::fatalStop("tasks: a registration slot was taken after registration ended");
  freed_.wait(lock, [this] { return taken_ < capacity_; });
  ++taken_;
}

void RegistrationSlots::giveBack() {
  {
    std::lock_guard lock(lock_);
    --taken_;
  }
  freed_.notify_one();
}

void RegistrationSlots::close() {
  std::lock_guard lock(lock_);
  closed_ = true;
}

RegistrationSlots& registrationSlots() {
  static RegistrationSlots* const slots = new RegistrationSlots(kRegistrationSlots);  // never destroyed
  return *slots;
}

void addCrontabTask(const Registrar& registrar, std::string expression, std::string command) {
  registrar.slots.take();
  // The job carries the command text alone; everything else a run needs is looked up when it runs.
  schedule::Job job = [command] { runJob(command); };
  schedule::AddEntryResult added = registrar.addEntry(expression, std::move(job));
  {
    std::lock_guard lock(registrar.taskList.lock);
    registrar.taskList.records.push_back(
        CrontabTaskList{added.id, std::move(command), std::move(expression), std::move(added.error)});
  }
  registrar.slots.giveBack();
}

void addCrontabTask(schedule::Scheduler& scheduler, std::string expression, std::string command) {
  addCrontabTask(programRegistrar(scheduler), std::move(expression), std::move(command));
}

// One after another, in the order of the file: at most three at once still holds, the entry IDs and the rows
// of the table follow the configuration, and no thread has to be started and waited for.
void registerTaskDefinitions(const Registrar& registrar,
                             const std::vector<config::CrontabCmdList>& definitions) {
  for (const config::CrontabCmdList& definition : definitions) {
    addCrontabTask(registrar, definition.Crontab, definition.Cmd);
  }
}

void registerTaskDefinitions(schedule::Scheduler& scheduler,
                             const std::vector<config::CrontabCmdList>& definitions) {
  registerTaskDefinitions(programRegistrar(scheduler), definitions);
  registrationSlots().close();
}

}  // namespace tarnwick::tasks
