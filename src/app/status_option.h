#pragma once
// `tarnwick --status [FOLDER] [--json]`: what the tarnwick of a folder is doing, from the status file it
// keeps there. It takes no lock and writes nothing.

#include <optional>
#include <string>

#include "app/command_line_options.h"
#include "config/json.h"

namespace tarnwick::app {

// The status document of the tarnwick that holds `folder` now: none when no tarnwick holds it, when the one
// that does has not written its file yet, or when the system will not tell who holds it.
std::optional<config::JsonValue> runningStatusDocument(const std::string& folder);

// Shows the report (or with --json the file itself) and ends the process: status 0 when a tarnwick holds
// the folder, 3 when none does, 2 when the system refuses to say.
[[noreturn]] void runStatusOption(const CommandLineOptions& options);

}  // namespace tarnwick::app
