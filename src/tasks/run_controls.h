#pragma once
// The run controls of a task: optional keys beside its command and expression that bound its runs. A task
// without them runs as every task does.

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "config/task_definitions.h"

namespace tarnwick::tasks {

struct RunControls {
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
};

// The controls a definition sets, or the registration error that refuses the task, naming the key and its
// value.
std::expected<RunControls, std::string> readRunControls(const config::CrontabCmdList& definition);

// The controls as the configuration check shows them beside a task, "(timeout 10m, overlap skip)", or ""
// for none.
std::string describeRunControls(const RunControls& controls);

}  // namespace tarnwick::tasks
