// The service door on Windows, checked with this test program in the role of a service: started by hand,
// and registered with the service control manager, started, asked to stop and deleted again; and the
// control handler itself for the shutdown, which no test can have the manager send.

#include "platform/service_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/command_line.h"
#include "platform/owned_handle_windows.h"
#include "platform/process_end.h"
#include "platform/service.h"
#include "platform/subprocess.h"
#include "platform/utf16_windows.h"
#include "testing/file_system_testing.h"
#include "testing/service_manager_testing_windows.h"
#include "testing/this_program.h"

namespace tarnwick::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kRoleTest = "ServiceRole.DISABLED_PlaysItsRole";

// Adds a line to the marker file, by which a role shows what its body did.
void mark(const std::string& marker, std::string_view line) {
  testing::writeWholeFile(marker, testing::readWholeFile(marker) + std::string(line) + "\n");
}

// The file whose presence lets a stopping service go on to its end, so that a test sees it stopping.
std::string goOnFile(const std::string& marker) { return marker + ".go-on"; }

// The roles, one of
//   by-hand=MARKER   runs a body that marks "ran" as a service, and prints what runAsService gives back
//   serve=MARKER     as a service: marks "started", reports running, waits for the stop, marks "stopping",
//                    waits for the go-on file and ends the process with status 0
//   fatal=MARKER     as a service: marks "started", reports running and waits for the stop, while another
//                    thread comes to a fatal stop
// A service role that cannot run as a service marks the error instead.
TEST(ServiceRole, DISABLED_PlaysItsRole) {
  const std::optional<testing::Role> role = testing::roleInFilter(GTEST_FLAG_GET(filter));
  if (!role) GTEST_SKIP() << "run only as a child of the tests below";
  const std::string& verb = role->verb;
  const std::string& marker = role->argument;
  if (verb == "by-hand") {
    const auto served = runAsService([&](ServiceControl&) { mark(marker, "ran"); });
    std::printf("%s\n", served ? "served" : ("error: " + served.error().text).c_str());
    return;
  }
  const auto served = runAsService([&](ServiceControl& control) {
    mark(marker, "started");
    control.reportRunning();
    if (verb == "fatal") std::thread([] { fatalStop("the test's fatal stop"); }).detach();
    control.waitForStop();
    mark(marker, "stopping");
    const auto giveUp = Clock::now() + 30s;
    while (!std::filesystem::exists(goOnFile(marker)) && Clock::now() < giveUp)
      std::this_thread::sleep_for(20ms);
    endProcess(0);
  });
  mark(marker, served ? "the body returned" : "error: " + served.error().text);
}

// The command line that registers this program in a role.
std::vector<std::string> roleCommandLine(const std::string& role) {
  return testing::roleArguments(testing::thisProgram(), kRoleTest, role);
}

// A service registered with the service control manager under a name of its own, stopped if need be and
// deleted when the object goes, however the test ended.
class RegisteredService {
 public:
  explicit RegisteredService(const std::vector<std::string>& commandLine) {
    static std::atomic<int> counter{0};
    const std::wstring name = wideFromUtf8("tarnwick_test_service_" + std::to_string(GetCurrentProcessId()) +
                                           "_" + std::to_string(counter.fetch_add(1)));
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager_ == nullptr) {
      ADD_FAILURE() << "OpenSCManager: " << GetLastError();
      return;
    }
    service_ = CreateServiceW(manager_, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                              wideFromUtf8(windowsCommandLine(commandLine)).c_str(), nullptr, nullptr,
                              nullptr, nullptr, nullptr);
    if (service_ == nullptr) ADD_FAILURE() << "CreateService: " << GetLastError();
  }

  ~RegisteredService() {
    if (service_ != nullptr) {
      if (status().dwCurrentState != SERVICE_STOPPED) {
        SERVICE_STATUS ignored{};
        ControlService(service_, SERVICE_CONTROL_STOP, &ignored);
        if (awaitState(SERVICE_STOPPED, 10s).dwCurrentState != SERVICE_STOPPED) endItsProcess();
      }
      DeleteService(service_);
      CloseServiceHandle(service_);
    }
    if (manager_ != nullptr) CloseServiceHandle(manager_);
  }

  RegisteredService(const RegisteredService&) = delete;
  RegisteredService& operator=(const RegisteredService&) = delete;

  SC_HANDLE handle() const { return service_; }

  // NO_ERROR, or why the service did not start. A prefix that Wine has just created runs two service control
  // managers until its wineserver starts again. While one of them starts services of its own, for up to a
  // minute, starts are refused as locked; and a service process that asks the manager that did not register
  // its service cannot find it and ends, which its starter sees as a time-out, while a later start succeeds.
  // Both are tried again, a time-out a few times only.
  DWORD start() const {
    if (service_ == nullptr) return ERROR_INVALID_HANDLE;
    const auto giveUp = Clock::now() + 3min;
    for (int timeOuts = 0;;) {
      if (StartServiceW(service_, 0, nullptr)) return NO_ERROR;
      const DWORD error = GetLastError();
      if (error == ERROR_SERVICE_REQUEST_TIMEOUT) ++timeOuts;
      const bool tryAgain = error == ERROR_SERVICE_DATABASE_LOCKED || error == ERROR_SERVICE_REQUEST_TIMEOUT;
      if (!tryAgain || timeOuts > 3 || Clock::now() >= giveUp) return error;
      std::this_thread::sleep_for(200ms);
    }
  }

  SERVICE_STATUS_PROCESS status() const {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed)) {
      ADD_FAILURE() << "QueryServiceStatusEx: " << GetLastError();
    }
    return status;
  }

  // The status once the service is in `state`, or the last one seen after `bound`.
  SERVICE_STATUS_PROCESS awaitState(DWORD state, std::chrono::milliseconds bound) const {
    const auto until = Clock::now() + bound;
    SERVICE_STATUS_PROCESS current = status();
    while (current.dwCurrentState != state && Clock::now() < until) {
      std::this_thread::sleep_for(20ms);
      current = status();
    }
    return current;
  }

 private:
  // A service that does not stop when asked must not outlive the test.
  void endItsProcess() const {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, status().dwProcessId);
    if (process == nullptr) return;
    TerminateProcess(process, 1);
    CloseHandle(process);
  }

  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

// Started from a console rather than by the manager, the program is told so, and the body, which would
// otherwise go about registering tasks, does not run.
TEST(RunAsService, StartedByHandItRefusesAndRunsNothing) {
  testing::awaitServiceManagerReady();
  const testing::ScratchDirectory directory;
  const std::string marker = directory / "marker";
  const SubprocessResult child = runSubprocess(
      testing::thisProgram(), testing::roleArguments("role", kRoleTest, "by-hand=" + marker), 60s);
  EXPECT_FALSE(child.timedOut) << "runAsService waited for a manager that was never there";
  EXPECT_NE(child.output.find("error: not started by the service control manager"), std::string::npos)
      << child.output;
  EXPECT_EQ(testing::readWholeFile(marker), "");
}

// The whole life under the manager: starting, running with stop and shutdown accepted, stopping when asked
// with time to end the runs, and stopped with no error once the body ends the process with status 0.
TEST(RunAsService, UnderTheManagerItRunsUntilAskedToStopAndEndsWithoutError) {
  testing::awaitServiceManagerReady();
  const testing::ScratchDirectory directory;
  const std::string marker = directory / "marker";
  const RegisteredService service(roleCommandLine("serve=" + marker));
  ASSERT_EQ(service.start(), static_cast<DWORD>(NO_ERROR));

  const SERVICE_STATUS_PROCESS running = service.awaitState(SERVICE_RUNNING, 30s);
  ASSERT_EQ(running.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING)) << testing::readWholeFile(marker);
  EXPECT_EQ(running.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));
  EXPECT_EQ(testing::readWholeFile(marker), "started\n");
  SERVICE_STATUS interrogated{};
  EXPECT_TRUE(ControlService(service.handle(), SERVICE_CONTROL_INTERROGATE, &interrogated)) << GetLastError();
  EXPECT_EQ(interrogated.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  SERVICE_STATUS asked{};
  ASSERT_TRUE(ControlService(service.handle(), SERVICE_CONTROL_STOP, &asked)) << GetLastError();
  const SERVICE_STATUS_PROCESS stopping = service.awaitState(SERVICE_STOP_PENDING, 30s);
  ASSERT_EQ(stopping.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
  EXPECT_EQ(stopping.dwControlsAccepted, 0u);
  EXPECT_EQ(stopping.dwWaitHint, 5000u);
  EXPECT_NE(stopping.dwCheckPoint, 0u);
  // The body marks its stop once the stop has been reported, and rewrites the marker to do it: wait for it.
  std::string marked = testing::readWholeFile(marker);
  for (const auto giveUp = Clock::now() + 10s; marked != "started\nstopping\n" && Clock::now() < giveUp;) {
    std::this_thread::sleep_for(20ms);
    marked = testing::readWholeFile(marker);
  }
  EXPECT_EQ(marked, "started\nstopping\n");

  testing::writeWholeFile(goOnFile(marker), "");
  const SERVICE_STATUS_PROCESS stopped = service.awaitState(SERVICE_STOPPED, 30s);
  ASSERT_EQ(stopped.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(stopped.dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(stopped.dwServiceSpecificExitCode, 0u);
}

// A fatal stop on any thread ends the service with its status as the service's own exit code, rather than
// leaving the manager with a service that vanished while it ran.
TEST(RunAsService, AFatalStopEndsTheServiceWithStatusTwo) {
  const testing::ScratchDirectory directory;
  const std::string marker = directory / "marker";
  testing::awaitServiceManagerReady();
  const RegisteredService service(roleCommandLine("fatal=" + marker));
  ASSERT_EQ(service.start(), static_cast<DWORD>(NO_ERROR));

  const SERVICE_STATUS_PROCESS stopped = service.awaitState(SERVICE_STOPPED, 30s);
  ASSERT_EQ(stopped.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED)) << testing::readWholeFile(marker);
  EXPECT_EQ(stopped.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(stopped.dwServiceSpecificExitCode, 2u);
  EXPECT_EQ(testing::readWholeFile(marker), "started\n");
}

// A manager sends SHUTDOWN only as the system goes down, which no test can ask for (ControlService refuses
// it), so the handler is called as the dispatcher would call it: a shutdown asks for a stop as a stop does,
// and nothing else does.
TEST(ServiceControlHandler, StopAndShutdownAskForAStopAndNothingElseDoes) {
  const struct {
    DWORD control;
    DWORD answer;
    bool asksForAStop;
  } cases[] = {
      {SERVICE_CONTROL_STOP, NO_ERROR, true},
      {SERVICE_CONTROL_SHUTDOWN, NO_ERROR, true},
      {SERVICE_CONTROL_INTERROGATE, NO_ERROR, false},
      {SERVICE_CONTROL_PAUSE, ERROR_CALL_NOT_IMPLEMENTED, false},
  };
  for (const auto& each : cases) {
    const OwnedHandle stopRequested(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_NE(stopRequested.get(), nullptr);
    EXPECT_EQ(handleServiceControl(each.control, 0, nullptr, stopRequested.get()), each.answer)
        << each.control;
    EXPECT_EQ(WaitForSingleObject(stopRequested.get(), 0) == WAIT_OBJECT_0, each.asksForAStop)
        << each.control;
  }
}

// A user's log-off or the shut-down would otherwise end the service as it ends the console program.
TEST(ConsoleEvents, AServiceLivesThroughLogOffAndShutDownAndTheConsoleProgramEndsAtEach) {
  for (const DWORD event :
       {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    EXPECT_TRUE(consoleEventEndsProcess(event, false)) << event;
    const bool sessionEvent = event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    EXPECT_EQ(consoleEventEndsProcess(event, true), !sessionEvent) << event;
  }
}

}  // namespace
}  // namespace tarnwick::platform
