#pragma once
// The run controls of a task: optional keys beside its command and expression that bound its runs. A task
// without them runs as every task does.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/task_definitions.h"
#include "platform/file_system.h"
#include "platform/subprocess.h"

namespace tarnwick::tasks {

struct RunControls {
  // "Name": how a person calls the task, unique within the configuration; "" when it has none.
  std::string name;
  // "Timeout": how long a run may take before its command is ended with everything it started, and the
  // text as written, which the time-out record quotes. Absent, null or "": no limit.
  std::optional<std::chrono::nanoseconds> timeout;
  std::string timeoutText;
  // "Overlap": "skip": an activation that comes while the task's previous run is still going starts
  // nothing. "allow", absent, null or "": runs overlap freely.
  bool skipWhileRunning = false;
  // "CatchUp": "once": an activation missed while tarnwick was not running is made up for by one run at
  // the start. "none", absent, null or "": missed activations are lost.
  bool catchUpOnce = false;
  // "Dir": the folder the task's commands run in, taken from the working folder when relative and written
  // as the registration found it; "" for the working folder itself.
  std::string workingDirectory;
  // "Env": names and text values set on top of tarnwick's own environment for the task's commands.
  platform::EnvironmentVariables environment;
  // "OnFailure": the command run after a run of the task fails; "" when the task names none of its own.
  std::string failureCommand;
};

// The controls a definition sets, or the registration error that refuses the task, naming the key and its
// value. A "Dir" must name an existing folder in `fileSystem` at the time of the call; a relative one is
// taken from `workingFolder`, itself taken from the file system's current directory when relative (or
// empty). "Env" values are never part of an error: an environment is where secrets are kept.
std::expected<RunControls, std::string> readRunControls(
    const config::CrontabCmdList& definition, platform::FileSystem& fileSystem = platform::localFileSystem(),
    const std::string& workingFolder = "");

// Whether an earlier definition of `definitions` has the same "Name", for each of them in order: such a
// name is taken, and its task refused.
std::vector<bool> takenNames(const std::vector<config::CrontabCmdList>& definitions);

// The refusal of a task whose "Name" an earlier task has.
std::string takenNameError(const config::CrontabCmdList& definition);

// Whether the definition sets "CatchUp": "once", whatever its other keys say: a task refused for a moment
// (its folder missing) still asks for its missed runs.
bool asksToCatchUp(const config::CrontabCmdList& definition);

// The controls as the configuration check shows them beside a task, "(timeout 10m, overlap skip, dir D,
// env 2 names, on failure: "notify")", or "" for none. Environment values are never shown.
std::string describeRunControls(const RunControls& controls);

// A failure command as the configuration check shows it: "on failure: " and the command, its control
// characters written as \u escapes so that it stays on its line.
std::string describeFailureCommand(std::string_view command);

}  // namespace tarnwick::tasks
