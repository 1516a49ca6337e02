#pragma once
// What the Windows side of the service door shares with the rest of the platform.

#include <windows.h>

#include <expected>
#include <optional>
#include <string>

#include "platform/error.h"

namespace tarnwick::platform {

// The name the service control manager started this process's service under; none before the service's
// thread has started, and in a process that does not run as a service.
std::optional<std::string> serviceName();

// The full path of this program's file.
std::expected<std::string, Error> thisProgramFile();

// Whether a console event ends the process (with status 2). The console program ends at every one: Ctrl+C,
// Ctrl+Break, the window closed, the log-off, the shut-down. A service hears every user's log-off and the
// shut-down too, and lives on through them: the service control manager tells it when to stop.
bool consoleEventEndsProcess(DWORD event, bool runsAsService);

// The service's last report. A service's process is ended by whichever thread ends it (endProcessAtOnce), not
// by the service's own thread, so the end of the process is where the service control manager learns that
// the service stopped and with which status; without that report the manager would see a service that died.
//
// When this process runs as a service, reports it as stopped with `status` as its exit status: NO_ERROR for
// 0, otherwise ERROR_SERVICE_SPECIFIC_ERROR with `status` as the service-specific code. Only the first call
// reports; a later one, from any thread, returns once that report is made, so that no thread ends the
// process while the report is on its way. Does nothing when the process does not run as a service.
void reportServiceEnd(int status);

// The control handler the service registers with the manager. `context` is the manual-reset event that a
// stop sets: STOP and SHUTDOWN set it; INTERROGATE is answered from the latest report; every other control
// is refused as not implemented. A manager sends SHUTDOWN only as the system goes down, so the tests call
// the handler itself.
DWORD WINAPI handleServiceControl(DWORD control, DWORD eventType, void* eventData, void* context);

}  // namespace tarnwick::platform
