#include "app/main_flow.h"
#include "app/service_option.h"

namespace tarnwick::app {

// This build does not talk to the service control manager: the service options are ignored here, as any
// argument the program does not know.
void runServiceOption(const CommandLineOptions&) { runConsoleProgram(); }

}  // namespace tarnwick::app
