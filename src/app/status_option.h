#pragma once
// `tarnwick --status [FOLDER] [--json]`: what the tarnwick of a folder is doing, from the status file it
// keeps there. It takes no lock and writes nothing.

#include "app/command_line_options.h"

namespace tarnwick::app {

// Shows the report (or with --json the file itself) and ends the process: status 0 when a tarnwick holds
// the folder, 3 when none does, 2 when the system refuses to say.
[[noreturn]] void runStatusOption(const CommandLineOptions& options);

}  // namespace tarnwick::app
