#pragma once
// What a Windows service shows in the Application event log, beside its own log: its failures, its start
// and its stop, under the one source of this program, which the installation registers and the removal of
// the last such service removes.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "logging/logger.h"
#include "platform/error.h"
#include "platform/event_log_windows.h"
#include "platform/service_manager_windows.h"

namespace tarnwick::app {

// The logger's mirror that reports to `eventLog` every error record as an error, and the service's start
// and stop records as information; the runs' records stay in the log alone. `eventLog` must live as long
// as the mirror is set, and only one event log is reported to at a time.
logging::Logger::Mirror eventLogMirror(platform::EventLog& eventLog);

// The installation's step for service programs at `program`: registers the source with it as its message
// file. The warning to show when that failed: the service runs and logs all the same, and only the Event
// Viewer lacks its events' text.
std::optional<std::string> registerEventSource(platform::EventLog& eventLog, const std::string& program);

// The removal's step once service `removed` is deleted: removes the source unless another of `services`
// still runs a program of `program`'s file name with --service, which reports under the same source. The
// warning to show when the source was to go and could not, or when the services could not be listed (the
// source then stays).
std::optional<std::string> removeEventSourceUnlessShared(
    platform::EventLog& eventLog, const std::string& removed, const std::string& program,
    const std::expected<std::vector<platform::InstalledService>, platform::Error>& services);

}  // namespace tarnwick::app
