#pragma once
// `tarnwick --run TASK [FOLDER]`: one run of a task, now, in the foreground, as an activation would run it.

#include "app/command_line_options.h"

namespace tarnwick::app {

// Runs the task named or numbered TASK in FOLDER's configuration (as the folder's running tarnwick numbers
// its tasks, else as the configuration registers them), passes its output on to standard output as it
// comes and ends the process with the run's exit status (see tasks::runJobByHand). Status 1 when the task
// skips overlapping runs and the folder's tarnwick runs it now; 2 when there is no such task; 127, as for a
// run that cannot start, when its run controls refuse it now (its folder is gone).
[[noreturn]] void runRunOption(const CommandLineOptions& options);

}  // namespace tarnwick::app
