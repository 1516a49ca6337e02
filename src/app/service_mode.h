#pragma once
// The service mode: the tasks of a folder's configuration, run unattended until the system asks them to
// stop, with every outcome that a console would have shown written into the log as well.

#include <expected>
#include <string>
#include <string_view>

#include "config/json.h"
#include "platform/error.h"
#include "platform/service_folder.h"
#include "tasks/task_list.h"

namespace tarnwick::app {

// The records of the service's start (followed by its folder and its counts) and of its stop, which the
// system's own log is given besides the errors.
inline constexpr std::string_view kServiceStartedRecord = "service started in ";
inline constexpr std::string_view kServiceStoppedRecord = "service stopped";

// Makes `folder` the working folder and runs its tasks as the system's service until it is asked to stop;
// never returns. Status 0 after a stop, 2 after a fatal stop (recorded in the log too), or when the
// folder cannot be entered or the process was not started as a service.
[[noreturn]] void runServiceMode(const std::string& folder);

// Writes one error record for each refused task of `list`, naming its expression and the reason.
void recordRefusedTasks(tasks::TaskList& list) REQUIRES(list.lock);

// Writes one error record for each warning about `configuration` (see config::configurationWarnings).
void recordConfigurationWarnings(const config::JsonValue& configuration);

// Whether nobody but the administrators may change what the service of `folder` runs: the folder, its
// configuration file and the program itself (see platform::checkOnlyAdministratorsCanWrite).
std::expected<void, platform::Error> checkWhatTheServiceRuns(const std::string& folder,
                                                             const std::string& configurationFile);

// The same for the service's folder held open, whose configuration is checked as the folder reads it: the
// folder itself (see platform::ServiceFolder::checkFolder) and the program.
std::expected<void, platform::Error> checkWhatTheServiceRuns(platform::ServiceFolder& folder);

}  // namespace tarnwick::app
