#include "app/run_option.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/status_option.h"
#include "config/config.h"
#include "config/json.h"
#include "config/task_definitions.h"
#include "logging/logger.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process_end.h"
#include "tasks/command_run.h"
#include "tasks/registration.h"
#include "tasks/run_controls.h"
#include "tasks/settings.h"
#include "tasks/task_list.h"

namespace tarnwick::app {
namespace {

constexpr int kRunGoingOn = 1;
constexpr int kNoSuchTask = 2;

// A task as an operator calls it, and what finds its definition.
struct NamedTask {
  std::int32_t id = 0;
  std::string name;  // "" for none
  std::string expression;
  std::string command;
  std::optional<std::string> runningSince;  // when the folder's tarnwick runs it now
  std::optional<std::string> refusal;       // why the registration refused it (it then has no ID)
};

std::string textMember(const config::JsonValue& object, std::string_view name) {
  const config::JsonValue* member = object.find(name);
  return member != nullptr && member->isString() ? member->asString() : "";
}

// The tasks of the running tarnwick, as its status document lists them. A refused task has no ID to be called
// by, so it is listed only when it has a name.
std::vector<NamedTask> tasksOfDocument(const config::JsonValue& document) {
  std::vector<NamedTask> named;
  const config::JsonValue* tasks = document.find("tasks");
  if (tasks == nullptr || !tasks->isArray()) return named;
  for (const config::JsonValue& task : tasks->asArray()) {
    const config::JsonValue* id = task.isObject() ? task.find("id") : nullptr;
    if (id == nullptr || !id->isNumber() || id->asNumber() < 0) continue;
    NamedTask entry{static_cast<std::int32_t>(id->asNumber()),
                    textMember(task, "name"),
                    textMember(task, "schedule"),
                    textMember(task, "command"),
                    {},
                    {}};
    if (entry.id == 0) {
      if (entry.name.empty()) continue;
      entry.refusal = textMember(task, "error");
    }
    const config::JsonValue* running = task.find("running");
    if (running != nullptr && running->isBoolean() && running->asBoolean()) {
      entry.runningSince = textMember(task, "running_since");
    }
    named.push_back(std::move(entry));
  }
  return named;
}

std::string nameOf(const config::CrontabCmdList& definition) {
  return definition.Name.kind == config::RunControlSetting::Kind::kText ? definition.Name.text : "";
}

// The tasks as the configuration registers them, refused ones only when they have a name.
std::vector<NamedTask> tasksOfConfiguration(const config::JsonValue& configuration,
                                            const std::vector<config::CrontabCmdList>& definitions) {
  tasks::TaskList list;
  tasks::registerWithoutRunning(list, tasks::configuredModel(configuration), definitions);
  std::vector<NamedTask> named;
  platform::MutexLock locked(list.lock);
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    const tasks::CrontabTaskList& record = list.records[i];
    NamedTask task{record.Id, nameOf(definitions[i]), record.Crontab, record.Cmd, {}, {}};
    if (record.Id == 0) {
      if (task.name.empty()) continue;
      task.refusal = record.ErrMsg ? record.ErrMsg->text : "";
    }
    named.push_back(std::move(task));
  }
  return named;
}

// The task `wanted` calls: a name first, then an ID.
const NamedTask* findTask(const std::vector<NamedTask>& named, const std::string& wanted) {
  for (const NamedTask& task : named) {
    if (!task.name.empty() && task.name == wanted) return &task;
  }
  std::int32_t id = 0;
  const auto [end, error] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), id);
  if (error != std::errc() || end != wanted.data() + wanted.size()) return nullptr;
  for (const NamedTask& task : named) {
    if (task.id == id && !task.refusal) return &task;
  }
  return nullptr;
}

// The definition of the task: the first with its expression, command and name.
const config::CrontabCmdList* definitionOf(const NamedTask& task,
                                           const std::vector<config::CrontabCmdList>& definitions) {
  for (const config::CrontabCmdList& definition : definitions) {
    if (definition.Crontab == task.expression && definition.Cmd == task.command &&
        nameOf(definition) == task.name)
      return &definition;
  }
  return nullptr;
}

[[noreturn]] void refuse(const std::string& reason, int status) {
  platform::writeStandardError("tarnwick: " + reason + "\n");
  platform::endProcess(status);
}

[[noreturn]] void refuseUnknown(const std::string& wanted, const std::string& folder,
                                const std::vector<NamedTask>& named) {
  std::string known;
  for (const NamedTask& task : named) {
    known += "  " + std::to_string(task.id) + (task.name.empty() ? "" : "  " + task.name) +
             (task.refusal ? "  (refused)" : "") + "\n";
  }
  refuse("no task \"" + wanted + "\" in " + folder + "; its tasks, by ID and name:\n" +
             (known.empty() ? "  (none)\n" : known),
         kNoSuchTask);
}

}  // namespace

void runRunOption(const CommandLineOptions& options) {
  platform::installInterruptHandling();
  platform::FileSystem& files = platform::localFileSystem();
  const std::string here = files.currentDirectory().value_or(".");
  const std::string folder = options.folder.empty() ? here : platform::pathFrom(here, options.folder);
  // The run happens in the folder, as its tarnwick's would: its configuration, its log, its relative paths.
  if (const auto entered = platform::changeCurrentDirectory(folder); !entered) {
    refuse("--run: " + entered.error().text, kNoSuchTask);
  }
  logging::initLog();
  config::initConfig();
  const std::shared_ptr<const config::JsonValue> configuration = config::configuration();
  const std::vector<config::CrontabCmdList> definitions = tasks::configuredTaskDefinitions(*configuration);

  // The running tarnwick's IDs are the ones an operator sees; a reload may have made them differ from a
  // fresh registration's.
  const std::optional<config::JsonValue> running = runningStatusDocument(folder);
  const std::vector<NamedTask> named =
      running ? tasksOfDocument(*running) : tasksOfConfiguration(*configuration, definitions);
  const NamedTask* task = findTask(named, options.task);
  if (task == nullptr) refuseUnknown(options.task, folder, named);
  if (task->refusal)
    refuse("task " + options.task + " cannot run: " + *task->refusal, tasks::kNotStartedStatus);
  const config::CrontabCmdList* definition = definitionOf(*task, definitions);
  if (definition == nullptr) {
    refuse("task " + options.task + " of the running tarnwick is no longer in its configuration",
           kNoSuchTask);
  }
  const auto controls = tasks::readRunControls(*definition);
  // A task whose folder is gone is one that cannot start.
  if (!controls)
    refuse("task " + options.task + " cannot run: " + controls.error(), tasks::kNotStartedStatus);
  if (controls->skipWhileRunning && task->runningSince) {
    refuse("task " + std::to_string(task->id) + " is running since " + *task->runningSince, kRunGoingOn);
  }

  logging::logPlain(logging::Level::Info, {"run by hand: " + options.task});
  const int status =
      tasks::runJobByHand(task->command, *controls, {task->id, task->expression}, platform::writeChildOutput);
  platform::endProcess(status);
}

}  // namespace tarnwick::app
