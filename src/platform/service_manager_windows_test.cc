// Installing and removing services, checked against Wine's service control manager with this test program in
// the role of the service: what the manager keeps of a new service, how a start comes out, and what a
// removal finds and does.

#include "platform/service_manager_windows.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/command_line.h"
#include "platform/process_end.h"
#include "platform/service.h"
#include "platform/utf16_windows.h"
#include "testing/service_manager_testing_windows.h"
#include "testing/this_program.h"

namespace tarnwick::platform {

// How a failed expectation shows a removal.
void PrintTo(ServiceRemoval removal, std::ostream* out) {
  switch (removal) {
    case ServiceRemoval::kNotInstalled:
      *out << "kNotInstalled";
      return;
    case ServiceRemoval::kDeleted:
      *out << "kDeleted";
      return;
    case ServiceRemoval::kStoppedAndDeleted:
      *out << "kStoppedAndDeleted";
      return;
  }
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kRoleTest = "ServiceManagerRole.DISABLED_PlaysItsRole";

// Long enough for a start under a busy Wine, which still ends well before the test program's limit.
constexpr std::chrono::milliseconds kBound = 60s;

// How long the slow-start role takes to get nowhere, and the bounds it outlasts.
constexpr std::chrono::milliseconds kSlowStart = 5s;
constexpr std::chrono::milliseconds kShortBound = 1s;

// The roles, one of
//   serve          reports running and waits for the stop, then ends the process with status 0
//   fail-at-start  comes to a fatal stop while it is starting, before it reports running
//   slow-start     goes on starting for a while, taking no stop, and ends the process with status 0
TEST(ServiceManagerRole, DISABLED_PlaysItsRole) {
  const std::optional<testing::Role> role = testing::roleInFilter(GTEST_FLAG_GET(filter));
  if (!role) GTEST_SKIP() << "run only as a service by the tests below";
  const std::string verb = role->verb;
  const auto served = runAsService([&](ServiceControl& control) {
    if (verb == "fail-at-start") fatalStop("the test's fatal stop while starting");
    if (verb == "slow-start") {
      std::this_thread::sleep_for(kSlowStart);
      endProcess(0);
    }
    control.reportRunning();
    control.waitForStop();
    endProcess(0);
  });
  if (!served) fatalStop(served.error().text);
}

std::string roleCommandLine(const std::string& role) {
  return windowsCommandLine(testing::roleArguments(testing::thisProgram(), kRoleTest, role));
}

// A name no other test of any process uses, and whatever service of that name the test leaves behind is
// stopped and deleted when the object goes, however the test ended.
class ServiceName {
 public:
  ServiceName() {
    static std::atomic<int> counter{0};
    name_ = "tarnwick_manager_test_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(counter.fetch_add(1));
  }
  ~ServiceName() {
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return;
    const SC_HANDLE service = OpenServiceW(manager, wideFromUtf8(name_).c_str(), SERVICE_ALL_ACCESS);
    if (service != nullptr) {
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      endWhatRemainsOf(service);
      DeleteService(service);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
  }
  ServiceName(const ServiceName&) = delete;
  ServiceName& operator=(const ServiceName&) = delete;

  const std::string& get() const { return name_; }

 private:
  // A service that does not stop when asked must not outlive the test.
  static void endWhatRemainsOf(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    for (const auto giveUp = Clock::now() + 10s; Clock::now() < giveUp; std::this_thread::sleep_for(50ms)) {
      if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &needed) ||
          status.dwCurrentState == SERVICE_STOPPED) {
        return;
      }
    }
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, status.dwProcessId);
    if (process == nullptr) return;
    TerminateProcess(process, 1);
    CloseHandle(process);
  }

  std::string name_;
};

// What the manager keeps of a service, read back through its own interface. A setting of
// QueryServiceConfig2W's that the manager does not know (Wine's: all but the description) is none.
struct KeptSettings {
  DWORD serviceType = 0;
  DWORD startType = 0;
  DWORD errorControl = 0;
  std::string commandLine;
  std::string account;
  std::string displayName;
  std::string description;
  std::optional<bool> delayedAutoStart;
  std::optional<DWORD> failureCountResetSeconds;
  std::optional<std::vector<std::pair<SC_ACTION_TYPE, DWORD>>> failureActions;  // each with its delay in ms
  std::optional<bool> failureActionsOnErrorStops;

  friend bool operator==(const KeptSettings&, const KeptSettings&) = default;
};

template <typename T>
void print(std::ostream& out, const char* label, const std::optional<T>& value) {
  out << ", " << label << " ";
  if (value) {
    out << *value;
  } else {
    out << "(not kept)";
  }
}

std::ostream& operator<<(std::ostream& out, const KeptSettings& settings) {
  out << "{type " << settings.serviceType << ", start " << settings.startType << ", error control "
      << settings.errorControl << ", command line " << settings.commandLine << ", account "
      << settings.account << ", display name " << settings.displayName << ", description "
      << settings.description;
  print(out, "delayed", settings.delayedAutoStart);
  print(out, "failure count reset after", settings.failureCountResetSeconds);
  out << ", actions";
  if (settings.failureActions) {
    for (const auto& [type, delay] : *settings.failureActions)
      out << " (" << type << " after " << delay << ")";
  } else {
    out << " (not kept)";
  }
  print(out, "on error stops", settings.failureActionsOnErrorStops);
  return out << "}";
}

// The bytes of one of QueryServiceConfig2W's levels; none when the manager does not know the level.
std::optional<std::vector<BYTE>> queryConfig2(SC_HANDLE service, DWORD level) {
  DWORD needed = 0;
  QueryServiceConfig2W(service, level, nullptr, 0, &needed);
  std::vector<BYTE> bytes(needed);
  if (needed != 0 && QueryServiceConfig2W(service, level, bytes.data(), needed, &needed)) return bytes;
  if (GetLastError() != ERROR_INVALID_LEVEL) {
    ADD_FAILURE() << "QueryServiceConfig2 level " << level << ": " << GetLastError();
  }
  return std::nullopt;
}

std::string text(const wchar_t* wide) { return wide == nullptr ? "" : utf8FromWide(wide); }

void readConfig2(SC_HANDLE service, KeptSettings& settings) {
  if (const auto bytes = queryConfig2(service, SERVICE_CONFIG_DESCRIPTION)) {
    settings.description = text(reinterpret_cast<const SERVICE_DESCRIPTIONW*>(bytes->data())->lpDescription);
  }
  if (const auto bytes = queryConfig2(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO)) {
    settings.delayedAutoStart =
        reinterpret_cast<const SERVICE_DELAYED_AUTO_START_INFO*>(bytes->data())->fDelayedAutostart;
  }
  if (const auto bytes = queryConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS)) {
    const auto* onFailure = reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(bytes->data());
    settings.failureCountResetSeconds = onFailure->dwResetPeriod;
    settings.failureActions.emplace();
    for (DWORD index = 0; index < onFailure->cActions; ++index) {
      settings.failureActions->emplace_back(onFailure->lpsaActions[index].Type,
                                            onFailure->lpsaActions[index].Delay);
    }
  }
  if (const auto bytes = queryConfig2(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG)) {
    settings.failureActionsOnErrorStops = reinterpret_cast<const SERVICE_FAILURE_ACTIONS_FLAG*>(bytes->data())
                                              ->fFailureActionsOnNonCrashFailures;
  }
}

// None when the service cannot be read.
std::optional<KeptSettings> keptSettings(const std::string& name) {
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  const SC_HANDLE service =
      manager == nullptr ? nullptr : OpenServiceW(manager, wideFromUtf8(name).c_str(), SERVICE_QUERY_CONFIG);
  std::optional<KeptSettings> settings;
  DWORD needed = 0;
  QueryServiceConfigW(service, nullptr, 0, &needed);
  std::vector<BYTE> bytes(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(bytes.data());
  if (service != nullptr && needed != 0 && QueryServiceConfigW(service, config, needed, &needed)) {
    settings.emplace();
    settings->serviceType = config->dwServiceType;
    settings->startType = config->dwStartType;
    settings->errorControl = config->dwErrorControl;
    settings->commandLine = text(config->lpBinaryPathName);
    settings->account = text(config->lpServiceStartName);
    settings->displayName = text(config->lpDisplayName);
    readConfig2(service, *settings);
  }
  if (service != nullptr) CloseServiceHandle(service);
  if (manager != nullptr) CloseServiceHandle(manager);
  return settings;
}

// The manager keeps the service as it was defined, and the installing account beside it; a second
// installation under the same name is refused and leaves the first one as it was.
TEST(ServiceManager, CreatesTheServiceAsDefinedOnceAndKeepsItsInstaller) {
  const ServiceName name;
  // Text beyond ASCII, which must reach the manager as the same characters.
  const ServiceDefinition definition{
      name.get(),
      "Tarnwick – Prüfung 定时",
      "Führt Befehle zu ihren Zeiten aus; 按时运行命令",
      roleCommandLine("serve"),
      "S-1-5-21-1004336348-1177238915-682003330-1001",
  };
  const auto created = createService(definition);
  ASSERT_TRUE(created) << created.error().text;

  EXPECT_EQ(serviceExists(name.get()), true);
  KeptSettings expected{
      SERVICE_WIN32_OWN_PROCESS,
      SERVICE_AUTO_START,
      SERVICE_ERROR_NORMAL,
      definition.commandLine,
      "LocalSystem",
      definition.displayName,
      definition.description,
      true,
      24 * 60 * 60,
      {{{SC_ACTION_RESTART, 60'000}, {SC_ACTION_RESTART, 60'000}, {SC_ACTION_RESTART, 60'000}}},
      true,
  };
  if (testing::runsUnderWine()) {
    // Wine's manager refuses the delayed start and the flag, takes the failure actions without keeping them,
    // and knows none of the three when asked.
    expected.delayedAutoStart = std::nullopt;
    expected.failureCountResetSeconds = std::nullopt;
    expected.failureActions = std::nullopt;
    expected.failureActionsOnErrorStops = std::nullopt;
  }
  EXPECT_EQ(keptSettings(name.get()), expected);
  EXPECT_EQ(installingAccountSid(name.get()), definition.installedBySid);

  ServiceDefinition another = definition;
  another.displayName = "Another";
  another.description = "Another one";
  another.commandLine = "C:\\another.exe";
  another.installedBySid = "S-1-5-18";
  const auto again = createService(another);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "CreateService " + name.get() + ": " + systemMessage(ERROR_SERVICE_EXISTS));
  EXPECT_EQ(serviceExists(name.get()), true);
  EXPECT_EQ(keptSettings(name.get()), expected);
  EXPECT_EQ(installingAccountSid(name.get()), definition.installedBySid);
}

// The list of services holds each one with the command line it was created with, and not one that is
// deleted.
TEST(ServiceManager, ListsTheInstalledServicesWithTheirCommandLines) {
  const ServiceName kept;
  const ServiceName deleted;
  const std::string keptCommandLine = "\"C:\\Program Files\\tarnwick\\tarnwick.exe\" --service \"C:\\jobs\"";
  const std::string deletedCommandLine = "C:\\other.exe --service";
  for (const auto& [name, commandLine] :
       {std::pair(&kept, keptCommandLine), std::pair(&deleted, deletedCommandLine)}) {
    const auto created = createService({name->get(), name->get(), "Listed", commandLine, "S-1-5-18"});
    ASSERT_TRUE(created) << created.error().text;
  }
  const auto removed = stopAndDeleteService(deleted.get(), kBound);
  ASSERT_TRUE(removed) << removed.error().text;

  const auto services = installedServices();
  ASSERT_TRUE(services) << services.error().text;
  const auto commandLineOf = [&](const std::string& name) -> std::optional<std::string> {
    for (const InstalledService& service : *services) {
      if (service.name == name) return service.commandLine;
    }
    return std::nullopt;
  };
  EXPECT_EQ(commandLineOf(kept.get()), keptCommandLine);
  EXPECT_EQ(commandLineOf(deleted.get()), std::nullopt);
}

// A start is awaited until the service reports running or stops, and a service that stops while starting
// gives its own exit code. Removing it stops it first when it runs.
TEST(ServiceManager, StartsAndTellsRunningFromStoppedThenStopsAndDeletes) {
  testing::awaitServiceManagerReady();
  const struct {
    const char* role;
    ServiceStart started;
    ServiceRemoval removal;
  } cases[] = {
      {"serve", {true, 0}, ServiceRemoval::kStoppedAndDeleted},
      {"fail-at-start", {false, 2}, ServiceRemoval::kDeleted},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.role);
    const ServiceName name;
    const auto created = createService({name.get(), name.get(), "", roleCommandLine(each.role), "S-1-5-18"});
    ASSERT_TRUE(created) << created.error().text;

    const auto started = startServiceAndWait(name.get(), kBound);
    ASSERT_TRUE(started) << started.error().text;
    EXPECT_EQ(started->running, each.started.running);
    EXPECT_EQ(started->exitCode, each.started.exitCode);

    const auto removed = stopAndDeleteService(name.get(), kBound);
    ASSERT_TRUE(removed) << removed.error().text;
    EXPECT_EQ(*removed, each.removal);
    EXPECT_EQ(serviceExists(name.get()), false);
    EXPECT_EQ(installingAccountSid(name.get()), std::nullopt);
  }
}

// A service that neither runs nor stops within the bounds is given up on: the start says so, and so does the
// removal, which deletes it all the same; the manager removes it once its process ends.
TEST(ServiceManager, GivesUpOnAServiceThatTakesLongerThanTheBounds) {
  testing::awaitServiceManagerReady();
  const ServiceName name;
  const auto created = createService({name.get(), name.get(), "", roleCommandLine("slow-start"), "S-1-5-18"});
  ASSERT_TRUE(created) << created.error().text;

  const auto started = startServiceAndWait(name.get(), kShortBound);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text, "service " + name.get() + " did not report running within 1 s");

  const auto removed = stopAndDeleteService(name.get(), kShortBound);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().text,
            "service " + name.get() +
                " did not stop within 1 s; it is deleted all the same, and goes once it "
                "stops");
  bool exists = true;
  for (const auto giveUp = Clock::now() + kSlowStart + 30s; exists && Clock::now() < giveUp;) {
    std::this_thread::sleep_for(100ms);
    exists = serviceExists(name.get()).value_or(true);
  }
  EXPECT_FALSE(exists);
}

// Of a name that no service has, nothing is found, nothing is removed and nothing starts.
TEST(ServiceManager, AServiceThatIsNotThereIsNotFound) {
  const ServiceName name;
  EXPECT_EQ(serviceExists(name.get()), false);
  EXPECT_EQ(installingAccountSid(name.get()), std::nullopt);
  EXPECT_EQ(stopAndDeleteService(name.get(), kBound), ServiceRemoval::kNotInstalled);
  const auto started = startServiceAndWait(name.get(), kBound);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text,
            "OpenService " + name.get() + ": " + systemMessage(ERROR_SERVICE_DOES_NOT_EXIST));
}

// The account is the one the system names this process's user by; elevated is a token in which the
// Administrators group counts (in the filtered token that an administrator has before elevation, it only
// denies). Wine runs every program with its Unix user's full token, which is an administrator's.
TEST(ServiceManager, KnowsItsOwnAccountAndElevation) {
  const auto sid = ownAccountSid();
  ASSERT_TRUE(sid) << sid.error().text;
  PSID binary = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(wideFromUtf8(*sid).c_str(), &binary)) << *sid;
  wchar_t name[256];
  DWORD nameLength = std::size(name);
  wchar_t domain[256];
  DWORD domainLength = std::size(domain);
  SID_NAME_USE use{};
  const bool named = LookupAccountSidW(nullptr, binary, name, &nameLength, domain, &domainLength, &use);
  LocalFree(binary);
  ASSERT_TRUE(named) << *sid;
  wchar_t userName[256];
  DWORD userNameLength = std::size(userName);
  ASSERT_TRUE(GetUserNameW(userName, &userNameLength));
  EXPECT_EQ(utf8FromWide(name), utf8FromWide(userName)) << *sid;

  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD administratorsSize = sizeof administrators;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorsSize));
  BOOL administratorsCount = FALSE;
  ASSERT_TRUE(CheckTokenMembership(nullptr, administrators, &administratorsCount));
  const auto elevated = runsElevated();
  ASSERT_TRUE(elevated) << elevated.error().text;
  EXPECT_EQ(*elevated, administratorsCount != FALSE);
  if (testing::runsUnderWine()) {
    EXPECT_TRUE(*elevated);
  }
}

}  // namespace
}  // namespace tarnwick::platform
