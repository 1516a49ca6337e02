#include "platform/service_manager_windows.h"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/owned_handle_windows.h"
#include "platform/utf16_windows.h"

namespace tarnwick::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a start or a stop is looked at while it is under way, and how long a busy manager is left
// before it is asked again.
constexpr std::chrono::milliseconds kStatePollInterval = 100ms;
constexpr std::chrono::milliseconds kBusyManagerPause = 200ms;

// After a failure, the manager restarts the service a minute later, again and again; a day without one
// starts the count anew.
constexpr DWORD kRestartDelayMilliseconds = 60'000;
constexpr int kRestartActions = 3;
constexpr DWORD kFailureCountResetSeconds = 24 * 60 * 60;

// Where the service's own settings live, beside what the manager keeps of it.
constexpr std::wstring_view kServicesKey = L"SYSTEM\\CurrentControlSet\\Services\\";
constexpr std::wstring_view kParametersKey = L"\\Parameters";
constexpr wchar_t kInstalledByValue[] = L"InstalledBy";

struct ServiceHandleRelease {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleRelease>;

struct RegistryKeyRelease {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using RegistryKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegistryKeyRelease>;

Error lastError(std::string_view operation, std::initializer_list<std::string_view> paths) {
  return systemError(operation, paths, static_cast<int>(GetLastError()));
}

std::expected<ServiceHandle, Error> openManager(DWORD access) {
  ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, access));
  if (manager == nullptr) return std::unexpected(lastError("OpenSCManager", {}));
  return manager;
}

// The service, or nullptr when there is none of that name.
std::expected<ServiceHandle, Error> openService(const std::string& name, DWORD access) {
  const auto manager = openManager(SC_MANAGER_CONNECT);
  if (!manager) return std::unexpected(manager.error());
  ServiceHandle service(OpenServiceW(manager->get(), wideFromUtf8(name).c_str(), access));
  if (service == nullptr && GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
    return std::unexpected(lastError("OpenService", {name}));
  }
  return service;
}

std::expected<SERVICE_STATUS_PROCESS, Error> queryStatus(SC_HANDLE service, const std::string& name) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                            &needed)) {
    return std::unexpected(lastError("QueryServiceStatusEx", {name}));
  }
  return status;
}

// "30 s", or "1500 ms" for a bound that is no whole number of seconds.
std::string durationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

std::wstring parametersKey(const std::string& name) {
  return std::wstring(kServicesKey) + wideFromUtf8(name) + std::wstring(kParametersKey);
}

// A delayed start and the failure-actions flag refine the service; a manager that does not know them (Wine's
// does not) runs it without them. Every other refusal undoes the installation.
bool managerLacksRefinement(DWORD level, DWORD error) {
  return error == ERROR_INVALID_LEVEL &&
         (level == SERVICE_CONFIG_DELAYED_AUTO_START_INFO || level == SERVICE_CONFIG_FAILURE_ACTIONS_FLAG);
}

std::expected<void, Error> changeConfig(SC_HANDLE service, const std::string& name, DWORD level,
                                        void* information) {
  if (ChangeServiceConfig2W(service, level, information)) return {};
  const DWORD error = GetLastError();
  if (managerLacksRefinement(level, error)) return {};
  return std::unexpected(systemError("ChangeServiceConfig2 (level " + std::to_string(level) + ")", {name},
                                     static_cast<int>(error)));
}

// Everything createService sets once the manager has registered the service.
std::expected<void, Error> configure(SC_HANDLE service, const ServiceDefinition& definition) {
  const std::string& name = definition.name;
  std::wstring description = wideFromUtf8(definition.description);
  SERVICE_DESCRIPTIONW describedAs{description.data()};
  if (auto done = changeConfig(service, name, SERVICE_CONFIG_DESCRIPTION, &describedAs); !done) return done;

  // Delayed, so that the services the system needs at boot come first.
  SERVICE_DELAYED_AUTO_START_INFO delayed{TRUE};
  if (auto done = changeConfig(service, name, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed); !done) {
    return done;
  }

  SC_ACTION restarts[kRestartActions];
  for (SC_ACTION& restart : restarts) restart = {SC_ACTION_RESTART, kRestartDelayMilliseconds};
  SERVICE_FAILURE_ACTIONSW onFailure{};
  onFailure.dwResetPeriod = kFailureCountResetSeconds;
  onFailure.cActions = kRestartActions;
  onFailure.lpsaActions = restarts;
  if (auto done = changeConfig(service, name, SERVICE_CONFIG_FAILURE_ACTIONS, &onFailure); !done) return done;

  // Without the flag only a crash counts as a failure; with it, so does a stop with an error code, which is
  // how a fatal stop ends the service.
  SERVICE_FAILURE_ACTIONS_FLAG evenWhenStopped{TRUE};
  if (auto done = changeConfig(service, name, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &evenWhenStopped); !done) {
    return done;
  }

  const std::wstring keyPath = parametersKey(name);
  HKEY created = nullptr;
  LSTATUS result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &created, nullptr);
  if (result != ERROR_SUCCESS) {
    return std::unexpected(systemError("RegCreateKeyEx", {"HKLM\\" + utf8FromWide(keyPath)}, result));
  }
  const RegistryKey parameters(created);
  const std::wstring installedBy = wideFromUtf8(definition.installedBySid);
  result = RegSetValueExW(parameters.get(), kInstalledByValue, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(installedBy.c_str()),
                          static_cast<DWORD>((installedBy.size() + 1) * sizeof(wchar_t)));
  if (result != ERROR_SUCCESS) {
    return std::unexpected(
        systemError("RegSetValueEx",
                    {"HKLM\\" + utf8FromWide(keyPath) + "\\" + utf8FromWide(kInstalledByValue)}, result));
  }
  return {};
}

}  // namespace

std::expected<bool, Error> runsElevated() {
  OwnedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) {
    return std::unexpected(lastError("OpenProcessToken", {}));
  }
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
    return std::unexpected(lastError("GetTokenInformation", {}));
  }
  return elevation.TokenIsElevated != 0;
}

std::expected<std::string, Error> ownAccountSid() {
  OwnedHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out())) {
    return std::unexpected(lastError("OpenProcessToken", {}));
  }
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
    return std::unexpected(lastError("GetTokenInformation", {}));
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
    return std::unexpected(lastError("ConvertSidToStringSid", {}));
  }
  std::string sid = utf8FromWide(text);
  LocalFree(text);
  return sid;
}

std::expected<bool, Error> serviceExists(const std::string& name) {
  const auto service = openService(name, SERVICE_QUERY_STATUS);
  if (!service) return std::unexpected(service.error());
  return *service != nullptr;
}

std::expected<void, Error> createService(const ServiceDefinition& definition) {
  const auto manager = openManager(SC_MANAGER_CREATE_SERVICE);
  if (!manager) return std::unexpected(manager.error());
  // Restarting after a failure is one of the settings, and the manager lets only a holder of the right to
  // start the service set it.
  const ServiceHandle service(CreateServiceW(
      manager->get(), wideFromUtf8(definition.name).c_str(), wideFromUtf8(definition.displayName).c_str(),
      SERVICE_CHANGE_CONFIG | SERVICE_START | DELETE, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
      SERVICE_ERROR_NORMAL, wideFromUtf8(definition.commandLine).c_str(), nullptr, nullptr, nullptr, nullptr,
      nullptr));
  if (service == nullptr) return std::unexpected(lastError("CreateService", {definition.name}));
  auto configured = configure(service.get(), definition);
  // The manager takes the service's registry key, the parameters included, away with it.
  if (!configured && !DeleteService(service.get())) {
    const Error failure = lastError("DeleteService", {definition.name});
    return std::unexpected(Error{configured.error().text + "; the service stays half made: " + failure.text});
  }
  return configured;
}

std::expected<ServiceStart, Error> startServiceAndWait(const std::string& name,
                                                       std::chrono::milliseconds bound) {
  const auto until = Clock::now() + bound;
  const auto service = openService(name, SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service) return std::unexpected(service.error());
  if (*service == nullptr) {
    return std::unexpected(systemError("OpenService", {name}, ERROR_SERVICE_DOES_NOT_EXIST));
  }

  // A manager that is starting other services holds its database locked; one whose service process did not
  // get through to it in time reports a time-out, where the next start may succeed.
  while (!StartServiceW(service->get(), 0, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_SERVICE_ALREADY_RUNNING) break;
    const bool busy = error == ERROR_SERVICE_DATABASE_LOCKED || error == ERROR_SERVICE_REQUEST_TIMEOUT;
    if (!busy || Clock::now() + kBusyManagerPause >= until) {
      return std::unexpected(systemError("StartService", {name}, static_cast<int>(error)));
    }
    std::this_thread::sleep_for(kBusyManagerPause);
  }

  for (;;) {
    const auto status = queryStatus(service->get(), name);
    if (!status) return std::unexpected(status.error());
    if (status->dwCurrentState == SERVICE_RUNNING) return ServiceStart{true, 0};
    if (status->dwCurrentState == SERVICE_STOPPED) {
      const DWORD exitCode = status->dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR
                                 ? status->dwServiceSpecificExitCode
                                 : status->dwWin32ExitCode;
      return ServiceStart{false, exitCode};
    }
    if (Clock::now() >= until) {
      return std::unexpected(
          Error{"service " + name + " did not report running within " + durationText(bound)});
    }
    std::this_thread::sleep_for(kStatePollInterval);
  }
}

std::expected<ServiceRemoval, Error> stopAndDeleteService(const std::string& name,
                                                          std::chrono::milliseconds bound) {
  const auto until = Clock::now() + bound;
  const auto service = openService(name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
  if (!service) return std::unexpected(service.error());
  if (*service == nullptr) return ServiceRemoval::kNotInstalled;

  auto status = queryStatus(service->get(), name);
  if (!status) return std::unexpected(status.error());
  const bool ranAtFirst = status->dwCurrentState != SERVICE_STOPPED;
  // A service that is still starting cannot take the stop yet: it is asked again until it takes it. Windows
  // refuses such a stop as one the service cannot take in its state, Wine as one the service does not take.
  std::optional<Error> notStopped;
  for (bool stopAsked = false; status->dwCurrentState != SERVICE_STOPPED;) {
    if (!stopAsked && status->dwCurrentState != SERVICE_STOP_PENDING) {
      SERVICE_STATUS ignored{};
      const DWORD error =
          ControlService(service->get(), SERVICE_CONTROL_STOP, &ignored) ? NO_ERROR : GetLastError();
      stopAsked = error == NO_ERROR || error == ERROR_SERVICE_NOT_ACTIVE;
      const bool notYet = error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL || error == ERROR_INVALID_SERVICE_CONTROL;
      if (!stopAsked && !notYet) {
        notStopped = systemError("ControlService (stop)", {name}, static_cast<int>(error));
        break;
      }
    }
    if (Clock::now() >= until) {
      notStopped = Error{"service " + name + " did not stop within " + durationText(bound)};
      break;
    }
    std::this_thread::sleep_for(kStatePollInterval);
    status = queryStatus(service->get(), name);
    if (!status) return std::unexpected(status.error());
  }

  // One that an earlier removal left running is marked already, and goes once it stops.
  if (!DeleteService(service->get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
    const Error failure = lastError("DeleteService", {name});
    return std::unexpected(notStopped ? Error{notStopped->text + "; " + failure.text} : failure);
  }
  if (notStopped) {
    return std::unexpected(Error{notStopped->text + "; it is deleted all the same, and goes once it stops"});
  }
  return ranAtFirst ? ServiceRemoval::kStoppedAndDeleted : ServiceRemoval::kDeleted;
}

std::expected<std::vector<InstalledService>, Error> installedServices() {
  const auto manager = openManager(SC_MANAGER_ENUMERATE_SERVICE);
  if (!manager) return std::unexpected(manager.error());
  // Asked again from the start while the list outgrows the buffer: services may come meanwhile.
  std::vector<BYTE> buffer;
  DWORD needed = 0;
  DWORD returned = 0;
  while (!EnumServicesStatusExW(manager->get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &returned, nullptr,
                                nullptr)) {
    if (GetLastError() != ERROR_MORE_DATA) return std::unexpected(lastError("EnumServicesStatusEx", {}));
    buffer.resize(buffer.size() + needed);
  }

  std::vector<InstalledService> services;
  const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
  for (const ENUM_SERVICE_STATUS_PROCESSW& entry : std::span(entries, returned)) {
    const std::string name = utf8FromWide(entry.lpServiceName);
    const auto service = openService(name, SERVICE_QUERY_CONFIG);
    if (!service) return std::unexpected(service.error());
    // Deleted since the list was made.
    if (*service == nullptr) continue;
    DWORD size = 0;
    QueryServiceConfigW(service->get(), nullptr, 0, &size);
    std::vector<BYTE> config(size);
    if (size == 0 ||
        !QueryServiceConfigW(service->get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data()), size,
                             &size)) {
      return std::unexpected(lastError("QueryServiceConfig", {name}));
    }
    const wchar_t* commandLine =
        reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(config.data())->lpBinaryPathName;
    services.push_back({name, commandLine != nullptr ? utf8FromWide(commandLine) : std::string()});
  }
  return services;
}

std::optional<std::string> installingAccountSid(const std::string& name) {
  const std::wstring keyPath = parametersKey(name);
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, keyPath.c_str(), kInstalledByValue, RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_LOCAL_MACHINE, keyPath.c_str(), kInstalledByValue, RRF_RT_REG_SZ, nullptr,
                   value.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The size counts the terminating null.
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return utf8FromWide(value);
}

}  // namespace tarnwick::platform
