#include "tasks/command_run.h"

#include "config/config.h"
#include "logging/logger.h"
#include "platform/process_end.h"
#include "platform/program_search.h"
#include "platform/subprocess.h"
#include "tasks/settings.h"

namespace tarnwick::tasks {
namespace {

// Finds the shell anew at every run, starts it with the command and hands the outcome to checkExec. Only a
// task with a time limit takes the way that can end its command.
void runWithShell(const Shell& shell, const std::string& command, const RunControls& controls) {
  const std::expected<std::string, platform::Error> programFile = platform::findProgram(shell.program);
  if (!programFile) {
    checkExec(programFile.error(), command, "");
    return;
  }
  const std::vector<std::string> arguments{std::string(shell.program), std::string(shell.flag), command};
  platform::SubprocessResult result =
      controls.timeout ? platform::runSubprocess(*programFile, arguments, *controls.timeout)
                       : platform::runSubprocess(*programFile, arguments);
  if (result.timedOut) result.error = platform::Error{"timeout after " + controls.timeoutText};
  checkExec(result.error, command, result.output);
}

}  // namespace

std::optional<Shell> shellNamed(std::string_view execMode) {
  if (execMode == kCommandInterpreter.program) return kCommandInterpreter;
  if (execMode == kBash.program) return kBash;
  return std::nullopt;
}

std::optional<Shell> shellForExecMode(const config::JsonValue* execMode) {
  if (execMode == nullptr) return kCommandInterpreter;
  // A mode that is not a text names no shell.
  if (!execMode->isString()) return std::nullopt;
  if (execMode->asString().empty()) return kCommandInterpreter;
  return shellNamed(execMode->asString());
}

std::expected<void, platform::Error> checkExecModeRuns(
    const config::JsonValue& configuration,
    const std::function<std::expected<std::string, platform::Error>(std::string_view name)>& findProgram) {
  const std::optional<Shell> shell = shellForExecMode(configuredExecMode(configuration));
  if (!shell) return std::unexpected(platform::Error{std::string(kUnsupportedExecMode)});
  if (const auto programFile = findProgram(shell->program); !programFile) {
    return std::unexpected(platform::Error{std::string(kShellMissing) + programFile.error().text});
  }
  return {};
}

void runJob(const std::string& command, const RunControls& controls) {
  const std::shared_ptr<const config::JsonValue> configuration = config::configuration();
  const std::optional<Shell> shell = shellForExecMode(configuredExecMode(*configuration));
  if (!shell) platform::fatalStop(kUnsupportedExecMode);
  if (*shell == kCommandInterpreter) {
    execCmd(command, controls);
  } else {
    runWithShell(*shell, command, controls);
  }
}

void execCmd(const std::string& command, const RunControls& controls) {
  runWithShell(kCommandInterpreter, command, controls);
}

void checkExec(const std::optional<platform::Error>& error, std::string_view command,
               std::string_view output) {
  // A run that ends while the process ends is abandoned like those still going.
  if (platform::processIsEnding()) return;
  if (error) {
    if (error->text.find("executable file not found") != std::string::npos) {
      std::string message(kShellMissing);
      message += error->text;
      platform::fatalStop(message);
    }
    logging::logPlain(logging::Level::Error, {error->text});
  }
  logging::logLine({"执行命令：", command, "输出：", output});
}

}  // namespace tarnwick::tasks
