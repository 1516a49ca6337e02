/*
 * Runs the POSIX search over this process's PATH with the platform's own program file check.
 */
#include "platform/environment.h"
#include "platform/program_search.h"
#include "platform/subprocess.h"

namespace tarnwick::platform {

std::expected<std::string, Error> findProgram(std::string_view name) {
  return findProgramPosix(name, environmentVariable("PATH"), isProgramFile);
}

}  // namespace tarnwick::platform
