#include <string>

#include "app/service_mode.h"
#include "app/service_option.h"
#include "logging/logger.h"
#include "platform/console.h"
#include "platform/process_end.h"

namespace tarnwick::app {
namespace {

// The service's standard output is its journal, which takes a line's priority from a "<N>" in front of it:
// 3 for an error, 6 for information. So `journalctl -u tarnwick -p err` lists the failures.
void writeToJournal(logging::Level level, std::string_view /*message*/, std::string_view line) {
  platform::writeStandardOutput((level == logging::Level::Error ? "<3>" : "<6>") + std::string(line));
}

}  // namespace

// Services are the service manager's business here: tarnwick runs in the foreground under it, and its
// systemd unit is how it is installed.
void runServiceOption(const CommandLineOptions& options) {
  if (options.mode == CommandLineOptions::Mode::kService) {
    logging::processLogger().setMirror(writeToJournal);
    runServiceMode(options.folder);
  }
  const std::string option =
      options.mode == CommandLineOptions::Mode::kInstallService ? "--install-service" : "--uninstall-service";
  platform::writeStandardError(
      "tarnwick: " + option +
      " is for Windows; here tarnwick runs as a service under systemd: put "
      "config.json into /var/lib/tarnwick, then run systemctl enable --now tarnwick\n");
  platform::endProcess(2);
}

}  // namespace tarnwick::app
