#include "tasks/command_run.h"

#include <chrono>
#include <initializer_list>
#include <vector>

#include "config/config.h"
#include "logging/logger.h"
#include "platform/file_system.h"
#include "platform/process_end.h"
#include "platform/program_search.h"
#include "platform/subprocess.h"
#include "tasks/settings.h"
#include "text/utf8.h"
#include "time/time_text.h"

namespace tarnwick::tasks {
namespace {

// How long a failure command may take when its task sets no time limit.
constexpr std::chrono::minutes kFailureCommandLimit{10};
constexpr std::string_view kFailureCommandLimitText = "10m";
// The most of a failed run's output that its failure command is given.
constexpr std::size_t kFailureOutputBytes = 8 * 1024;

// The end of a run's output from which its last kFailureOutputBytes, decoded, follow as from the whole: a
// decoded byte stands for at least one undecoded one, and decoding falls into step with the whole output's
// within the bytes of one character, at most three of which can come before the first whole one.
std::string_view outputTail(std::string_view output) {
  constexpr std::size_t kTailBytes = kFailureOutputBytes + 3;
  return output.size() <= kTailBytes ? output : output.substr(output.size() - kTailBytes);
}

// What a run of a command is given besides the command: where and with what environment, and its limit.
struct RunSetting {
  platform::ChildSetting child;
  std::optional<std::chrono::nanoseconds> timeout;
  std::string_view timeoutText;
};

RunSetting settingOf(const RunControls& controls) {
  return {{controls.workingDirectory, controls.environment}, controls.timeout, controls.timeoutText};
}

// A run as its caller sees it: the failure its records told, and its exit status as runJobByHand gives it.
struct ShellRun {
  std::optional<RunFailure> failure;
  int exitStatus = 0;
};

// The exit status of a run that ended so.
int exitStatusOf(const platform::SubprocessResult& result) {
  if (result.timedOut) return kTimedOutStatus;
  return result.exitStatus.value_or(kNotStartedStatus);
}

// Finds the shell anew at every run, starts it with the command and hands the outcome to checkExec. Only a
// run with a time limit takes the way that can end its command.
ShellRun runWithShell(const Shell& shell, const std::string& command, const RunSetting& setting,
                      const RunDetails* details) {
  const std::expected<std::string, platform::Error> programFile = platform::findProgram(shell.program);
  if (!programFile) {
    // Only the search's own verdict stops the program: the texts of other errors hold users' paths, which
    // may hold any words.
    if (platform::processIsEnding()) return {std::nullopt, kNotStartedStatus};
    platform::fatalStop(std::string(kShellMissing) + programFile.error().text);
  }
  const std::vector<std::string> arguments{std::string(shell.program), std::string(shell.flag), command};
  const auto started = std::chrono::steady_clock::now();
  platform::SubprocessResult result =
      setting.timeout ? platform::runSubprocess(*programFile, arguments, *setting.timeout, setting.child)
                      : platform::runSubprocess(*programFile, arguments, setting.child);
  if (result.timedOut) result.error = platform::Error{"timeout after " + std::string(setting.timeoutText)};
  std::optional<RunDetails> timed;
  if (details != nullptr) {
    timed = *details;
    timed->took = std::chrono::steady_clock::now() - started;
  }
  const std::optional<std::chrono::local_seconds> failedAt =
      checkExec(result.error, command, result.output, timed ? &*timed : nullptr);
  // The whole output goes with the run: a failure command may take minutes, and the output gigabytes.
  ShellRun run{std::nullopt, exitStatusOf(result)};
  if (failedAt)
    run.failure = RunFailure{result.error->text, *failedAt, std::string(outputTail(result.output))};
  return run;
}

// The output as the log shows it, with NUL characters, which no environment can hold, as U+FFFD too; its
// last bytes when longer, cut between characters.
std::string outputForFailureCommand(std::string_view output) {
  std::string decoded;
  for (const char c : text::replaceInvalidUtf8(outputTail(output))) {
    if (c == '\0') {
      text::appendUtf8(decoded, text::kReplacementCharacter);
    } else {
      decoded += c;
    }
  }
  if (decoded.size() <= kFailureOutputBytes) return decoded;
  std::size_t start = decoded.size() - kFailureOutputBytes;
  while (start < decoded.size() && (static_cast<unsigned char>(decoded[start]) & 0xC0) == 0x80) ++start;
  return decoded.substr(start);
}

void runFailureCommand(const Shell& shell, const std::string& failureCommand, const RunControls& controls,
                       const TaskIdentity& task, const std::string& command, const RunFailure& failure,
                       const RunDetails* details) {
  RunSetting setting = settingOf(controls);
  if (!setting.timeout) {
    setting.timeout = kFailureCommandLimit;
    setting.timeoutText = kFailureCommandLimitText;
  }
  // A folder that is gone fails the run; its failure command still runs, in tarnwick's own.
  if (!setting.child.workingDirectory.empty()) {
    const auto folder = platform::localFileSystem().status(setting.child.workingDirectory);
    if (!folder || folder->kind != platform::FileKind::kDirectory) setting.child.workingDirectory.clear();
  }
  for (auto& fact : failureFacts(task, command, failure))
    setting.child.environment.push_back(std::move(fact));
  setting.child.environment.emplace_back("TARNWICK_TASK_NAME", controls.name);
  runWithShell(shell, failureCommand, setting, details);
}

// The details the records of the task's runs carry, when app.log_details asks for them.
std::optional<RunDetails> detailsFor(const config::JsonValue& configuration, const RunControls& controls,
                                     const TaskIdentity& task) {
  // A value that cannot be read was reported when the configuration was read.
  if (!configuredLogDetails(configuration).value_or(false)) return std::nullopt;
  return RunDetails{task, controls.name};
}

// The seconds as a record writes them: a number with three decimals.
std::string secondsText(std::chrono::nanoseconds took) {
  const long long milliseconds = std::chrono::round<std::chrono::milliseconds>(took).count();
  const std::string fraction = std::to_string(1000 + milliseconds % 1000);  // "1" and three digits
  return std::to_string(milliseconds / 1000) + "." + fraction.substr(1);
}

// Logs at `level` with the members of `details` besides the message's: those every record of the run
// carries, and `own`, those of this record.
std::chrono::local_seconds logWithDetails(logging::Level level, std::string_view message,
                                          const RunDetails& details,
                                          std::initializer_list<logging::ExtraMember> own) {
  const std::string id = std::to_string(details.task.id);
  std::vector<logging::ExtraMember> members(own);
  members.push_back({"task", id, true});
  members.push_back({"schedule", details.task.expression});
  if (!details.name.empty()) members.push_back({"name", details.name});
  return logging::logPlain(level, {message}, members);
}

// The job body, with the command's output also handed to `echo` as it arrives when there is one.
ShellRun runJobWith(const std::string& command, const RunControls& controls, const TaskIdentity& task,
                    const std::function<void(std::string_view piece)>& echo) {
  const std::shared_ptr<const config::JsonValue> configuration = config::configuration();
  const std::optional<Shell> shell = shellForExecMode(configuredExecMode(*configuration));
  if (!shell) platform::fatalStop(kUnsupportedExecMode);
  const std::optional<RunDetails> details = detailsFor(*configuration, controls, task);
  const RunDetails* const shownDetails = details ? &*details : nullptr;
  RunSetting setting = settingOf(controls);
  setting.child.outputObserver = echo;
  const ShellRun run = runWithShell(*shell, command, setting, shownDetails);
  if (!run.failure) return run;
  const std::string failureCommand = failureCommandFor(controls, *configuration);
  if (!failureCommand.empty()) {
    runFailureCommand(*shell, failureCommand, controls, task, command, *run.failure, shownDetails);
  }
  return run;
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

std::optional<RunFailure> runJob(const std::string& command, const RunControls& controls,
                                 const TaskIdentity& task) {
  return runJobWith(command, controls, task, {}).failure;
}

int runJobByHand(const std::string& command, const RunControls& controls, const TaskIdentity& task,
                 const std::function<void(std::string_view piece)>& echo) {
  return runJobWith(command, controls, task, echo).exitStatus;
}

std::optional<RunFailure> execCmd(const std::string& command, const RunControls& controls,
                                  const RunDetails* details) {
  return runWithShell(kCommandInterpreter, command, settingOf(controls), details).failure;
}

void reportRunNotStarted(const std::string& command, const RunControls& controls, const TaskIdentity& task,
                         const std::string& reason) {
  if (platform::processIsEnding()) return;
  const std::shared_ptr<const config::JsonValue> configuration = config::configuration();
  const std::optional<Shell> shell = shellForExecMode(configuredExecMode(*configuration));
  if (!shell) platform::fatalStop(kUnsupportedExecMode);
  const std::optional<RunDetails> details = detailsFor(*configuration, controls, task);
  const std::chrono::local_seconds failedAt =
      details ? logWithDetails(logging::Level::Error, reason, *details, {{"cmd", command}})
              : logging::logPlain(logging::Level::Error, {reason});
  const std::string failureCommand = failureCommandFor(controls, *configuration);
  if (failureCommand.empty()) return;
  runFailureCommand(*shell, failureCommand, controls, task, command, RunFailure{reason, failedAt, ""},
                    details ? &*details : nullptr);
}

void logSkipped(const std::string& command, const RunControls& controls, const TaskIdentity& task) {
  const std::optional<RunDetails> details = detailsFor(*config::configuration(), controls, task);
  const std::string message = "skipped, still running: " + command;
  if (details) {
    logWithDetails(logging::Level::Error, message, *details, {});
  } else {
    logging::logPlain(logging::Level::Error, {message});
  }
}

std::string failureCommandFor(const RunControls& controls, const config::JsonValue& configuration) {
  if (!controls.failureCommand.empty()) return controls.failureCommand;
  // A value that is no text was reported when the configuration was read.
  return configuredFailureCommand(configuration).value_or("");
}

platform::EnvironmentVariables failureFacts(const TaskIdentity& task, std::string_view command,
                                            const RunFailure& failure) {
  char time[time::kTimeTextCapacity];
  const std::size_t timeLength = static_cast<std::size_t>(time::writeDateTime(time, failure.time) - time);
  return {
      {"TARNWICK_TASK_ID", std::to_string(task.id)},
      {"TARNWICK_TASK_COMMAND", std::string(command)},
      {"TARNWICK_TASK_SCHEDULE", task.expression},
      {"TARNWICK_ERROR", failure.error},
      {"TARNWICK_OUTPUT", outputForFailureCommand(failure.output)},
      {"TARNWICK_TIME", std::string(time, timeLength)},
  };
}

std::optional<std::chrono::local_seconds> checkExec(const std::optional<platform::Error>& error,
                                                    std::string_view command, std::string_view output,
                                                    const RunDetails* details) {
  // A run that ends while the process ends is abandoned like those still going.
  if (platform::processIsEnding()) return std::nullopt;
  std::optional<std::chrono::local_seconds> failedAt;
  if (details == nullptr) {
    if (error) failedAt = logging::logPlain(logging::Level::Error, {error->text});
    logging::logLine({"执行命令：", command, "输出：", output});
    return failedAt;
  }
  if (error) failedAt = logWithDetails(logging::Level::Error, error->text, *details, {{"cmd", command}});
  const std::string message = std::string("执行命令： ").append(command).append(" 输出： ").append(output);
  logWithDetails(logging::Level::Info, message, *details, {{"took", secondsText(details->took), true}});
  return failedAt;
}

}  // namespace tarnwick::tasks
