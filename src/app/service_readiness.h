#pragma once
// Whether a folder's configuration can run as a service, decided before the service is installed: the
// faults that would end it at its start or at its first run refuse the installation, while tasks that would
// be refused are only worth a warning (the service runs the others, as the console program does).

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/file_system.h"

namespace tarnwick::app {

struct ReadinessServices {
  platform::FileSystem& fileSystem;  // its current directory is the service's folder; only read
  // The search for a shell's program file (on the machine, platform::findProgram).
  std::function<std::expected<std::string, platform::Error>(std::string_view name)> findProgram;
};

// Reads the configuration of the current directory as the service will, and registers its tasks with a
// scheduler that never runs. The error is the fatal stop the service would come to, in its own words: no
// configuration file, one that cannot be read, an exec mode that names no shell, or a shell that cannot be
// found. Otherwise the warnings, one per refused task: `task "EXPRESSION" is refused: MESSAGE`.
std::expected<std::vector<std::string>, platform::Error> checkServiceReadiness(
    const ReadinessServices& services);

}  // namespace tarnwick::app
