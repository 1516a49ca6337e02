#pragma once
// What tarnwick's command line asks for. Without an option it is the console program; the options lead to
// the service mode and to the help and the version. Every other argument is ignored.

#include <string>
#include <vector>

namespace tarnwick::app {

struct CommandLineOptions {
  enum class Mode {
    kConsole,           // no option: the console program
    kService,           // --service FOLDER
    kInstallService,    // --install-service [NAME]
    kUninstallService,  // --uninstall-service [NAME]
    kHelp,              // --help
    kVersion,           // --version
    kUsageError,        // --service without a folder, --run without a task
    kStatus,            // --status [FOLDER] [--json]
    kRun,               // --run TASK [FOLDER]
  };
  Mode mode = Mode::kConsole;
  std::string folder;       // of --service, and of --status and --run ("" for the current folder)
  std::string task;         // of --run: a task's name or ID
  std::string usageError;   // what a kUsageError lacks
  bool json = false;        // --status shows the status file itself
  std::string serviceName;  // of --install-service and --uninstall-service
};

// The service's name when none is given.
inline constexpr char kDefaultServiceName[] = "tarnwick";

// Reads the arguments after the program's name. The first option decides; what follows it besides its own
// value is ignored, like everything before it, except that --status takes --json wherever it stands. A
// value is the next argument unless that is an option.
CommandLineOptions readCommandLine(const std::vector<std::string>& arguments);

// The usage lines, as --help and a bad command line show them.
extern const char kUsage[];

}  // namespace tarnwick::app
