#pragma once
// Running as the system's service: the door between tarnwick's service mode and whoever manages services.
// Windows: the service control manager. Linux: whoever started the program in the foreground (systemd, as
// a rule), which asks it to stop, or to reload, with a signal.

#include <expected>
#include <functional>

#include "platform/error.h"

namespace tarnwick::platform {

// What the service's body tells the system, and what it waits for.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // The tasks are registered: the service runs (Windows: SERVICE_RUNNING; nothing to tell on Linux).
  virtual void reportRunning() = 0;
  // Returns once the system asks the service to stop (Linux: SIGTERM or SIGINT; Windows: the STOP or
  // SHUTDOWN control), having reported it as stopping (Windows: STOP_PENDING, with a wait hint). Meanwhile
  // calls `reloadAsked` on the calling thread each time the system asks the service to read its
  // configuration again (Linux: SIGHUP, as a daemon takes it; Windows has no such control).
  virtual void waitForStop(const std::function<void()>& reloadAsked) = 0;
  // The same for a body that has nothing to read again.
  void waitForStop() {
    waitForStop([] {});
  }
};

// Runs `body` as the system's service. The body ends the process itself (endProcess) once it has stopped,
// and the process's status is the service's exit status (Windows: SERVICE_STOPPED, with that status as a
// service-specific exit code when it is not 0; a fatal stop's 2 included). The error: this process was not
// started as a service (Windows: not by the service control manager, so a person started it by hand); then
// the body has not run. Call it on the main thread before any other thread exists: on Linux the stop and
// reload signals are blocked in every thread then, for waitForStop to take.
std::expected<void, Error> runAsService(const std::function<void(ServiceControl&)>& body);

}  // namespace tarnwick::platform
