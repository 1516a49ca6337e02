#pragma once
// What the configuration decides for the tasks: the expression model, the task definitions, the exec
// mode, reloading and the command run after failures. tarnwick reads them through these functions, and so
// does tarnwick-calendar's check of a configuration file, which therefore shows exactly what tarnwick would
// do with it.

#include <expected>
#include <string>
#include <vector>

#include "config/json.h"
#include "config/task_definitions.h"
#include "schedule/schedule.h"

namespace tarnwick::tasks {

// app.model: only the exact text "s" selects the seconds model; anything else, of any kind, or nothing,
// the standard one.
schedule::Model configuredModel(const config::JsonValue& configuration);

// app.crontab_cmd as task definitions, one per element of the list, in list order.
std::vector<config::CrontabCmdList> configuredTaskDefinitions(const config::JsonValue& configuration);

// app.exec_mode as it stands in the configuration, of whatever kind; nullptr when it is absent or null.
// Runs look it up anew every time (see shellForExecMode).
const config::JsonValue* configuredExecMode(const config::JsonValue& configuration);

// app.reload: whether the configuration file is watched, and applied anew when it changes. true, or a text
// that reads "true" whatever its case: on. Absent, null, false, "" or a text that reads "false": off. Any
// other value: the error to record, naming the key and the value; the configuration is then read once.
std::expected<bool, std::string> configuredReload(const config::JsonValue& configuration);

// app.log_details: whether the records of a task's runs say which task they are of, and more (see
// checkExec). Read as app.reload is; any other value: the error to record, and records as without it.
// Runs look it up anew every time.
std::expected<bool, std::string> configuredLogDetails(const config::JsonValue& configuration);

// app.on_failure: the command run after a failed run of every task that names none of its own. Absent,
// null or "": none. Any other value than a text: the error to record, naming the key and the value; there
// is then none. Runs look it up anew at every failure.
std::expected<std::string, std::string> configuredFailureCommand(const config::JsonValue& configuration);

}  // namespace tarnwick::tasks
