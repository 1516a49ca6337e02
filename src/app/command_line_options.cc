/*
 * Scans the arguments from the left, fills the options from the first one it knows and returns at
 * once. Arguments it does not know are passed over, and when none is known the defaults stand,
 * which mean console mode. A missing folder or task becomes a mode of its own with a message, for
 * the caller to act on.
 */
#include "app/command_line_options.h"

#include <algorithm>
#include <string_view>

namespace tarnwick::app {

const char kUsage[] =
    "usage: tarnwick                              run the tasks of ./config.json until a line is entered\n"
    "       tarnwick --service FOLDER             run the tasks of FOLDER's configuration as a service\n"
    "       tarnwick --install-service [NAME]     register this folder's tasks as a Windows service\n"
    "       tarnwick --uninstall-service [NAME]   stop and remove that Windows service\n"
    "       tarnwick --status [FOLDER] [--json]   show what the tarnwick of FOLDER (default .) is doing\n"
    "       tarnwick --run TASK [FOLDER]          run the task (name or ID) of FOLDER once, now\n"
    "       tarnwick --help | --version\n";

namespace {

// A single dash does not count, so in "--service -x" the folder is "-x".
bool isOption(std::string_view argument) { return argument.starts_with("--"); }

}  // namespace

CommandLineOptions readCommandLine(const std::vector<std::string>& arguments) {
  using Mode = CommandLineOptions::Mode;
  CommandLineOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size() && !isOption(arguments[i + 1]);
    // An empty argument counts as present but gives the same empty value as a missing one, so the
    // checks below treat both alike.
    const std::string value = hasValue ? arguments[i + 1] : "";
    if (argument == "--help") {
      options.mode = Mode::kHelp;
    } else if (argument == "--version") {
      options.mode = Mode::kVersion;
    } else if (argument == "--service") {
      options.mode = value.empty() ? Mode::kUsageError : Mode::kService;
      options.folder = value;
      if (value.empty()) options.usageError = "--service needs the folder of a configuration";
    } else if (argument == "--run") {
      options.mode = value.empty() ? Mode::kUsageError : Mode::kRun;
      options.task = value;
      // Without hasValue, "--run --json jobs" would take jobs as the folder although the task is
      // missing.
      if (hasValue && i + 2 < arguments.size() && !isOption(arguments[i + 2]))
        options.folder = arguments[i + 2];
      if (value.empty()) options.usageError = "--run needs the name or ID of a task";
    } else if (argument == "--status") {
      options.mode = Mode::kStatus;
      options.folder = value;
      // The search also covers the arguments before --status, which the loop has passed over.
      options.json = std::ranges::find(arguments, "--json") != arguments.end();
    } else if (argument == "--install-service" || argument == "--uninstall-service") {
      options.mode = argument == "--install-service" ? Mode::kInstallService : Mode::kUninstallService;
      options.serviceName = value.empty() ? kDefaultServiceName : value;
    } else {
      continue;
    }
    return options;
  }
  return options;
}

}  // namespace tarnwick::app
