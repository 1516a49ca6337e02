#include "platform/service_windows.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mutex.h"
#include "platform/owned_handle_windows.h"
#include "platform/process_end.h"
#include "platform/service.h"
#include "platform/utf16_windows.h"
#include "platform/write_access.h"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;

// How long the service control manager is told to wait for the next report before it may think the service
// hangs. Starting reads the configuration and registers the tasks; stopping may wait up to two seconds for
// runs to end before the last record is written.
constexpr std::chrono::milliseconds kStartWaitHint = 30s;
constexpr std::chrono::milliseconds kStopWaitHint = 5s;

// What the service has told the manager. The service's thread reports starting, running and stopping; the
// thread that ends the process reports the end, and may be any thread. Once the service is reported
// stopped, nothing more is reported: a late report of stopping would tell the manager the service still
// runs while its process is gone.
class StatusReports {
 public:
  void attach(SERVICE_STATUS_HANDLE handle) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    handle_ = handle;
  }

  void reportPending(DWORD state, std::chrono::milliseconds waitHint) EXCLUDES(mutex_) {
    SERVICE_STATUS status = withState(state);
    status.dwWaitHint = static_cast<DWORD>(waitHint.count());
    MutexLock lock(mutex_);
    status.dwCheckPoint = ++checkPoint_;
    send(status);
  }

  void reportRunning() EXCLUDES(mutex_) {
    SERVICE_STATUS status = withState(SERVICE_RUNNING);
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    MutexLock lock(mutex_);
    checkPoint_ = 0;
    send(status);
  }

  // The lock is held while the report is on its way, so a second caller returns only after it has arrived.
  void reportStopped(int exitStatus) EXCLUDES(mutex_) {
    SERVICE_STATUS status = withState(SERVICE_STOPPED);
    if (exitStatus != 0) {
      status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
      status.dwServiceSpecificExitCode = static_cast<DWORD>(exitStatus);
    }
    MutexLock lock(mutex_);
    send(status);
  }

 private:
  static SERVICE_STATUS withState(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwWin32ExitCode = NO_ERROR;
    return status;
  }

  // A failed report leaves nothing to do: the manager is the only one who would be told.
  void send(SERVICE_STATUS& status) REQUIRES(mutex_) {
    if (handle_ == nullptr || stopped_) return;
    stopped_ = status.dwCurrentState == SERVICE_STOPPED;
    SetServiceStatus(handle_, &status);
  }

  Mutex mutex_;
  SERVICE_STATUS_HANDLE handle_ GUARDED_BY(mutex_) = nullptr;
  DWORD checkPoint_ GUARDED_BY(mutex_) = 0;
  bool stopped_ GUARDED_BY(mutex_) = false;
};

StatusReports statusReports;

// What runAsService hands to the service's thread.
struct Session {
  const std::function<void(ServiceControl&)>& body;
  // Manual reset: a stop asked for before the body waits for it is not lost.
  OwnedHandle stopRequested;
};

// Set before the dispatcher starts the service's thread, which reads it.
Session* currentSession = nullptr;

// Set once by the service's thread, before the body runs.
class StartedName {
 public:
  void set(std::string name) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    name_ = std::move(name);
  }
  std::optional<std::string> get() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return name_;
  }

 private:
  Mutex mutex_;
  std::optional<std::string> name_ GUARDED_BY(mutex_);
};

StartedName startedName;

class ManagedService final : public ServiceControl {
 public:
  explicit ManagedService(HANDLE stopRequested) : stopRequested_(stopRequested) {}

  void reportRunning() override { statusReports.reportRunning(); }

  void waitForStop(const std::function<void()>&) override {
    if (WaitForSingleObject(stopRequested_, INFINITE) != WAIT_OBJECT_0) {
      fatalStop(systemError("WaitForSingleObject", {}, static_cast<int>(GetLastError())).text);
    }
    statusReports.reportPending(SERVICE_STOP_PENDING, kStopWaitHint);
  }

 private:
  const HANDLE stopRequested_;
};

// The service's thread, started by the dispatcher. A service that cannot register its handler could never
// be stopped, so the process ends instead of lingering.
void WINAPI serviceMain(DWORD argumentCount, LPWSTR* arguments) {
  Session& session = *currentSession;
  // The manager passes the service's name first.
  const wchar_t* name = argumentCount > 0 ? arguments[0] : L"";
  const SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExW(name, handleServiceControl, session.stopRequested.get());
  if (handle == nullptr) {
    fatalStop(systemError("RegisterServiceCtrlHandlerEx", {}, static_cast<int>(GetLastError())).text);
  }
  statusReports.attach(handle);
  startedName.set(utf8FromWide(name));
  statusReports.reportPending(SERVICE_START_PENDING, kStartWaitHint);
  ManagedService control(session.stopRequested.get());
  session.body(control);
  statusReports.reportStopped(0);
}

}  // namespace

void reportServiceEnd(int status) { statusReports.reportStopped(status); }

std::optional<std::string> serviceName() { return startedName.get(); }

std::expected<std::string, Error> thisProgramFile() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return std::unexpected(systemError("GetModuleFileName", {}, static_cast<int>(GetLastError())));
    if (length < path.size()) return utf8FromWide(std::wstring_view(path.data(), length));
    path.resize(path.size() * 2);
  }
}

std::expected<std::vector<std::string>, Error> serviceProgramFiles() {
  auto program = thisProgramFile();
  if (!program) return std::unexpected(program.error());
  return std::vector<std::string>{std::move(*program)};
}

bool consoleEventEndsProcess(DWORD event, bool runsAsService) {
  return !(runsAsService && (event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT));
}

// Runs on the dispatcher's thread, which is the main thread. The manager keeps the latest report, so an
// interrogation needs no new one.
DWORD WINAPI handleServiceControl(DWORD control, DWORD, void*, void* context) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      SetEvent(static_cast<HANDLE>(context));
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

std::expected<void, Error> runAsService(const std::function<void(ServiceControl&)>& body) {
  OwnedHandle stopRequested(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (stopRequested.get() == nullptr) {
    return std::unexpected(systemError("CreateEvent", {}, static_cast<int>(GetLastError())));
  }
  Session session{body, std::move(stopRequested)};
  currentSession = &session;
  // A service that has the process to itself is started whatever name its entry has.
  wchar_t anyName[] = L"";
  const SERVICE_TABLE_ENTRYW services[] = {{anyName, serviceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(services)) {
    const DWORD error = GetLastError();
    currentSession = nullptr;
    const Error failure = systemError("StartServiceCtrlDispatcher", {}, static_cast<int>(error));
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
      return std::unexpected(withContext("not started by the service control manager", failure));
    }
    return std::unexpected(failure);
  }
  // The report of the service's end lets the dispatcher return while the thread that made it is about to
  // end the process; nothing may run on here then.
  if (processIsEnding()) awaitProcessEnd();
  currentSession = nullptr;
  return {};
}

}  // namespace tarnwick::platform
