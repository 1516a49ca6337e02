#pragma once
// The service options of the command line, as this system takes them.

#include "app/command_line_options.h"

namespace tarnwick::app {

// --service, --install-service or --uninstall-service; never returns.
[[noreturn]] void runServiceOption(const CommandLineOptions& options);

}  // namespace tarnwick::app
