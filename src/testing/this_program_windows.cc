#include "platform/service_windows.h"
#include "testing/this_program.h"

namespace tarnwick::testing {

// A test program that cannot name its own file cannot start itself in a role either.
std::string thisProgram() { return platform::thisProgramFile().value_or(""); }

}  // namespace tarnwick::testing
