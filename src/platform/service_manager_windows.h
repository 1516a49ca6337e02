#pragma once
// Installing and removing a service through the Windows service control manager: what
// --install-service and --uninstall-service do once they have decided what to install.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace tarnwick::platform {

// Whether this process runs with an administrator's full rights (an elevated token): only then may it
// create, start and delete services.
std::expected<bool, Error> runsElevated();

// The SID, as text, of the account this process runs as: SYSTEM in a service, the administrator who
// installs it, or the account the service was set to run as.
std::expected<std::string, Error> ownAccountSid();

// What a new service is.
struct ServiceDefinition {
  std::string name;         // the key name, as sc and net know it
  std::string displayName;  // as the Services console shows it
  std::string description;
  std::string commandLine;  // the program's full path, quoted, and its arguments
  // The account that installs the service: its SID, kept with the service (installingAccountSid reads it).
  std::string installedBySid;
};

// Whether a service of that name is registered (whatever its state).
std::expected<bool, Error> serviceExists(const std::string& name);

// Registers the service to run as LocalSystem in its own process, started automatically (delayed) at
// boot, restarted 60 s after it fails (a stop with an error code counts), with its display name,
// description and installing account (kept in the registry under the service's key, in
// Parameters\InstalledBy). All or nothing: when a step after the creation fails, the service is deleted
// again. A manager that does not know the delayed start or the failure-actions flag (Wine's) gets the
// service without them.
std::expected<void, Error> createService(const ServiceDefinition& definition);

// How a started service came out.
struct ServiceStart {
  bool running = false;        // it reported running within the time given
  unsigned long exitCode = 0;  // when it stopped instead: its exit code (the service-specific one if any)
};

// Starts the service and waits up to `bound` for it to report running or stopped; one that runs already
// counts as started. A manager that is busy (its database locked while it starts other services, or timed
// out waiting for a service's process) is asked again within the bound. A service still starting when the
// bound has passed is an error that says so: the caller cannot tell whether it will ever run.
std::expected<ServiceStart, Error> startServiceAndWait(const std::string& name,
                                                       std::chrono::milliseconds bound);

// What stopAndDeleteService found and did.
enum class ServiceRemoval {
  kNotInstalled,       // there was no service of that name: nothing done
  kDeleted,            // it was stopped already, and is deleted
  kStoppedAndDeleted,  // it ran, was stopped, and is deleted
};

// Asks the service to stop when it is not stopped, waits up to `bound` for it to stop, then deletes it.
// One that does not stop within the bound is deleted all the same (the manager removes it once it stops)
// and the error says so. One that an earlier removal marked for deletion already counts as deleted.
std::expected<ServiceRemoval, Error> stopAndDeleteService(const std::string& name,
                                                          std::chrono::milliseconds bound);

// A service as the manager keeps it: its name and the command line it starts.
struct InstalledService {
  std::string name;
  std::string commandLine;
};

// Every service that runs in a process of its own or shares one (drivers are left out), whatever its state.
std::expected<std::vector<InstalledService>, Error> installedServices();

// The installing account kept with service `name` by createService; none when it has none.
std::optional<std::string> installingAccountSid(const std::string& name);

}  // namespace tarnwick::platform
