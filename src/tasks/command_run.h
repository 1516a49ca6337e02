#pragma once
// A run: what an entry's job does at each activation time. It picks the shell from app.exec_mode, runs the
// command through it, and logs the outcome once the command has ended.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/json.h"
#include "platform/error.h"
#include "platform/subprocess.h"
#include "tasks/run_controls.h"

namespace tarnwick::tasks {

struct Shell {
  std::string_view program;
  std::string_view flag;

  friend bool operator==(const Shell&, const Shell&) = default;
};

inline constexpr Shell kCommandInterpreter{"cmd", "/c"};
inline constexpr Shell kBash{"bash", "-c"};

// The fatal stops of a run: an exec mode that names no shell, and a shell that cannot be found (the
// search's error follows the text).
inline constexpr std::string_view kUnsupportedExecMode = "只支持定义 bash 或 cmd 命令执行！";
inline constexpr std::string_view kShellMissing =
    "请确认当前系统支持 bash 或 cmd 命令的执行环境，并且已添加至环境变量。错误：";

// The shell an exec mode names: "cmd" or "bash", compared exactly; none for any other text.
std::optional<Shell> shellNamed(std::string_view execMode);

// The shell that the value of app.exec_mode selects: absent (nullptr) or "" selects cmd with /c, "cmd" and
// "bash" their shells; any other value, text or not, none (an unsupported mode).
std::optional<Shell> shellForExecMode(const config::JsonValue* execMode);

// What would make the first run of `configuration` a fatal stop, in that stop's words: an exec mode that
// names no shell, or a shell that `findProgram` (on the machine, platform::findProgram) cannot find.
std::expected<void, platform::Error> checkExecModeRuns(
    const config::JsonValue& configuration,
    const std::function<std::expected<std::string, platform::Error>(std::string_view name)>& findProgram);

// The task a run belongs to, as a failure command is told of it.
struct TaskIdentity {
  std::int32_t id = 0;     // the entry ID
  std::string expression;  // the schedule expression as written
};

// What app.log_details adds to the records of a run: "task" (the entry ID), "name" (when the task has one)
// and "schedule" on each; "took" (the command's seconds, three decimals) on the output record; "cmd" on the
// error record.
struct RunDetails {
  TaskIdentity task;
  std::string name;
  std::chrono::nanoseconds took{};
};

// A failed run as its records tell it: the error record's message and time, and the output (of a run's
// whole output, the end that failureFacts needs is enough).
struct RunFailure {
  std::string error;
  std::chrono::local_seconds time;
  std::string output;
};

// The job body. Looks up app.exec_mode at every run and runs the command with the shell it selects, in the
// task's folder and environment and within its time limit; an unsupported mode and a shell that cannot be
// found are fatal stops. After a failed run, the failure command (see failureCommandFor) runs through the
// same shell, in the task's folder (tarnwick's own when that folder is gone) and environment with the facts
// of the failure and TARNWICK_TASK_NAME (the task's "Name", empty when none) on top, within the task's time
// limit or else ten minutes; its outcome is logged as any run's, and its own failure runs nothing more.
// The failure of the run itself, when it failed.
std::optional<RunFailure> runJob(const std::string& command, const RunControls& controls = {},
                                 const TaskIdentity& task = {});

// The exit status of a run started by hand when it is not the command's own: its time limit ended it, or it
// could not be started (its folder is gone, its shell would not start).
inline constexpr int kTimedOutStatus = 124;
inline constexpr int kNotStartedStatus = 127;

// Runs the command once, now, exactly as runJob does (shell, folder, environment, time limit, records,
// failure command), and hands each piece of the command's output to `echo` as it arrives, bytes as the
// command wrote them. The run's exit status: the command's own through its shell (on POSIX 128 plus the
// signal that ended the shell), kTimedOutStatus or kNotStartedStatus.
int runJobByHand(const std::string& command, const RunControls& controls, const TaskIdentity& task,
                 const std::function<void(std::string_view piece)>& echo);

// Runs the command with cmd and /c, in the task's folder and environment and within its time limit, and
// hands the outcome to checkExec. A run ended by its time limit fails with "timeout after " and the limit
// as written. The failure, when the run failed and its records were written.
std::optional<RunFailure> execCmd(const std::string& command, const RunControls& controls = {},
                                  const RunDetails* details = nullptr);

// Examines and logs a run's outcome: an error is logged at level error with its text alone; then every run
// is logged at level info with the command and its output, the output's bytes untouched. Once the process
// has begun to end, nothing. The time of the error record, when one was written. (A shell that cannot be
// found never gets here: the search's failure is a fatal stop before anything starts.) With `details`, the
// records carry them too.
std::optional<std::chrono::local_seconds> checkExec(const std::optional<platform::Error>& error,
                                                    std::string_view command, std::string_view output,
                                                    const RunDetails* details = nullptr);

// Logs that the task's run could not start for `reason` (an error record, with the details of
// app.log_details when it asks for them) and runs the failure command as after any failed run; nothing was
// run, so there is no output record. Once the process has begun to end, nothing.
void reportRunNotStarted(const std::string& command, const RunControls& controls, const TaskIdentity& task,
                         const std::string& reason);

// Logs that an activation of the task starts nothing since its previous run still goes on, at level error;
// with app.log_details, the record says which task.
void logSkipped(const std::string& command, const RunControls& controls, const TaskIdentity& task);

// The command run after a failed run of a task: the task's own "OnFailure", else app.on_failure, else none
// (""). `configuration` is the one in force when the run failed.
std::string failureCommandFor(const RunControls& controls, const config::JsonValue& configuration);

// The environment a failure command finds on top of the task's own: TARNWICK_TASK_ID,
// TARNWICK_TASK_COMMAND, TARNWICK_TASK_SCHEDULE, TARNWICK_ERROR (the error record's message),
// TARNWICK_OUTPUT (the output as the log shows it, invalid bytes and NUL characters as U+FFFD, its last
// 8 KiB when longer, cut between characters) and TARNWICK_TIME (the error record's time).
platform::EnvironmentVariables failureFacts(const TaskIdentity& task, std::string_view command,
                                            const RunFailure& failure);

}  // namespace tarnwick::tasks
