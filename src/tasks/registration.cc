#include "tasks/registration.h"

#include <algorithm>
#include <atomic>

#include "platform/process_end.h"
#include "platform/thread.h"
#include "tasks/command_run.h"

namespace tarnwick::tasks {
namespace {

constexpr int kRegistrationSlots = 3;

// As many workers as slots: more could only wait for a slot.
constexpr size_t kRegistrationWorkers = kRegistrationSlots;

Registrar programRegistrar(schedule::Scheduler& scheduler) {
  return Registrar{registrationSlots(), taskList(), [&scheduler](std::string_view expression, schedule::Job job) {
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

void registerTaskDefinitions(const Registrar& registrar, const std::vector<config::CrontabCmdList>& definitions) {
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < definitions.size(); i = next++) {
      addCrontabTask(registrar, definitions[i].Crontab, definitions[i].Cmd);
    }
  };
  // The registration group: the workers, waited for until every definition is registered.
  std::vector<platform::JoinableThread> group;
  const size_t workers = std::min(kRegistrationWorkers, definitions.size());
  for (size_t i = 0; i < workers; ++i) {
    auto worker = platform::startJoinableThread("register", work);
    if (!worker) platform::fatalStop("tasks: cannot start a registration: " + worker.error().text);
    group.push_back(std::move(*worker));
  }
  for (platform::JoinableThread& worker : group) worker.join();
}

void registerTaskDefinitions(schedule::Scheduler& scheduler,
                             const std::vector<config::CrontabCmdList>& definitions) {
  registerTaskDefinitions(programRegistrar(scheduler), definitions);
  registrationSlots().close();
}

}  // namespace tarnwick::tasks
