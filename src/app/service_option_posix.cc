#include <string>

#include "app/service_mode.h"
#include "app/service_option.h"
#include "platform/console.h"
#include "platform/process_end.h"

namespace tarnwick::app {

// Services are the service manager's business here: tarnwick runs in the foreground under it, and its
// systemd unit is how it is installed.
void runServiceOption(const CommandLineOptions& options) {
  if (options.mode == CommandLineOptions::Mode::kService) runServiceMode(options.folder);
  const std::string option =
      options.mode == CommandLineOptions::Mode::kInstallService ? "--install-service" : "--uninstall-service";
  platform::writeStandardError(
      "tarnwick: " + option +
      " is for Windows; here tarnwick runs as a service under systemd: put "
      "config.json into /var/lib/tarnwick, then run systemctl enable --now tarnwick\n");
  platform::endProcess(2);
}

}  // namespace tarnwick::app
