/*
 * Runs the Windows search over this process's PATH and PATHEXT with the platform's own program
 * file check.
 */
#include "platform/environment.h"
#include "platform/program_search.h"
#include "platform/subprocess.h"

namespace tarnwick::platform {

std::expected<std::string, Error> findProgram(std::string_view name) {
  return findProgramWindows(name, environmentVariable("PATH"), environmentVariable("PATHEXT"), isProgramFile);
}

}  // namespace tarnwick::platform
