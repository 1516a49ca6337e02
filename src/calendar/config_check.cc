#include "calendar/config_check.h"

#include <optional>

#include "calendar/activation_list.h"
#include "cluster/cluster_setting.h"
#include "cluster/etcd_client.h"
#include "config/config_file.h"
#include "config/configuration_warnings.h"
#include "config/key_lookup.h"
#include "schedule/scheduler.h"
#include "tasks/command_run.h"
#include "tasks/registration.h"
#include "tasks/run_controls.h"
#include "tasks/settings.h"
#include "tasks/task_table.h"
#include "text/quoted.h"

namespace tarnwick::calendar {
namespace {

std::string describeExecMode(const config::JsonValue* mode) {
  if (mode == nullptr) return "not set";
  if (mode->isString()) return text::quoted(mode->asString());
  return std::string(config::describeKind(*mode));
}

// The exec mode line; false when a run would end tarnwick (an unsupported mode, or a shell not found).
bool reportExecMode(const config::JsonValue& configuration, const CheckServices& services,
                    const std::function<void(std::string_view)>& emit) {
  const config::JsonValue* mode = tasks::configuredExecMode(configuration);
  std::string line = "exec mode: " + describeExecMode(mode);
  const std::optional<tasks::Shell> shell = tasks::shellForExecMode(mode);
  if (!shell) {
    line += R"(; unsupported: only "", "cmd" and "bash" are accepted)";
    line += '\n';
    emit(line);
    return false;
  }
  line += "; shell: ";
  line += shell->program;
  line += ' ';
  line += shell->flag;
  const auto programFile = services.findProgram(shell->program);
  if (programFile) {
    line += "; program: ";
    line += *programFile;
  } else {
    line += "; error: ";
    line += programFile.error().text;
  }
  line += '\n';
  emit(line);
  return programFile.has_value();
}

// The cluster's line: its setting, never its password nor what its files hold, and whether etcd answers a
// read now; or why the setting would stop tarnwick at its start. False in that case.
bool reportCluster(const config::JsonValue& configuration,
                   const std::function<void(std::string_view)>& emit) {
  const auto setting = cluster::configuredCluster(configuration);
  if (!setting) {
    emit("cluster: " + setting.error() + "\n");
    return false;
  }
  if (!*setting) return true;
  std::string line = cluster::describe(**setting) + ": ";
  auto client = cluster::etcdClient(**setting);
  if (!client) {
    emit(line + "does not answer now: " + client.error().text + "\n");
    return true;
  }
  const std::expected<bool, platform::Error> read = (*client)->exists("tarnwick/" + (*setting)->name + "/");
  emit(line +
       (read ? "answers now (" + (*client)->lastAnsweredEndpoint() + ")"
             : "does not answer now: " + read.error().text) +
       "\n");
  return true;
}

}  // namespace

std::expected<CheckVerdict, platform::Error> checkConfiguration(
    const std::string& path, platform::WallTime from, std::uint64_t count, const CheckServices& services,
    const std::function<void(std::string_view)>& emit) {
  const auto configuration = config::readConfigFile(services.fileSystem, path);
  if (!configuration) return std::unexpected(configuration.error());

  const schedule::Model model = tasks::configuredModel(*configuration);
  emit(model == schedule::Model::Seconds ? "model: seconds (6 fields)\n" : "model: standard (5 fields)\n");
  bool ready = reportExecMode(*configuration, services, emit);
  // Only a configuration that sets the key gets the line.
  if (config::lookupIn(*configuration, "app.reload") != nullptr) {
    const std::expected<bool, std::string> reload = tasks::configuredReload(*configuration);
    emit(!reload ? "reload: " + reload.error() + "\n" : *reload ? "reload: on change\n" : "reload: off\n");
  }
  if (config::lookupIn(*configuration, "app.on_failure") != nullptr) {
    const std::expected<std::string, std::string> failureCommand =
        tasks::configuredFailureCommand(*configuration);
    emit((failureCommand ? tasks::describeFailureCommand(*failureCommand)
                         : "on failure: " + failureCommand.error()) +
         "\n");
  }

  if (config::lookupIn(*configuration, "app.cluster") != nullptr) {
    ready = reportCluster(*configuration, emit) && ready;
  }

  // Registered as tarnwick registers them, into a task list of the check's own; no job runs. tarnwick runs
  // in the folder that holds its configuration, where a relative "Dir" starts.
  tasks::TaskList list;
  const std::vector<config::CrontabCmdList> definitions = tasks::configuredTaskDefinitions(*configuration);
  const std::string configurationFolder = platform::directoryOf(path);
  tasks::registerWithoutRunning(list, model, definitions, configurationFolder, services.fileSystem);
  emit("\n");
  // What tarnwick would take without a word; none of it makes the check fail.
  const std::vector<std::string> warnings = config::configurationWarnings(*configuration);
  for (const std::string& warning : warnings) emit("warning: " + warning + "\n");
  if (!warnings.empty()) emit("\n");
  emit(tasks::renderTaskTable(list) + "\n");

  // The records follow the definitions one for one.
  const platform::MutexLock lock(list.lock);
  for (std::size_t i = 0; i < list.records.size(); ++i) {
    const tasks::CrontabTaskList& record = list.records[i];
    if (record.Id == 0) {
      ready = false;
      continue;
    }
    std::string heading = "\ntask ";
    heading += std::to_string(record.Id);
    heading += ": ";
    heading += text::quoted(record.Crontab);
    // A registered task's controls were accepted.
    const std::string controls = tasks::describeRunControls(
        tasks::readRunControls(definitions[i], services.fileSystem, configurationFolder)
            .value_or(tasks::RunControls{}));
    if (!controls.empty()) heading += " " + controls;
    heading += '\n';
    emit(heading);
    // The scheduler accepted the expression in this model, so parsing it again gives the entry's schedule.
    if (const auto schedule = schedule::parseSchedule(record.Crontab, model)) {
      std::uint64_t listed = 0;
      listActivations(*schedule, from, count, services.zone, [&](std::string_view line) {
        ++listed;
        emit(line);
      });
      if (listed == 0 && count > 0) emit("(no further activation time)\n");
    }
  }
  return ready ? CheckVerdict::kReady : CheckVerdict::kWouldFail;
}

}  // namespace tarnwick::calendar
