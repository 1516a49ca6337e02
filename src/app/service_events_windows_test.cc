// What a Windows service reports to the Application event log, and how the installation and the removal
// treat the log's source, through a fake event log: Wine keeps no event log to read back.

#include "app/service_events_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "testing/clock_testing.h"
#include "time/time_zone.h"

namespace tarnwick::app {
namespace {

using platform::EventType;
using platform::InstalledService;

class FakeEventLog final : public platform::EventLog {
 public:
  std::expected<void, platform::Error> registerSource(const std::string& messageFile) override {
    if (failure) return std::unexpected(*failure);
    registeredWith = messageFile;
    return {};
  }
  std::expected<void, platform::Error> removeSource() override {
    if (failure) return std::unexpected(*failure);
    removed = true;
    return {};
  }
  void report(EventType type, std::string_view message) override { events.emplace_back(type, message); }

  std::optional<platform::Error> failure;
  std::optional<std::string> registeredWith;
  bool removed = false;
  std::vector<std::pair<EventType, std::string>> events;
};

class DiscardingOutput final : public logging::Output {
 public:
  std::expected<std::size_t, platform::Error> write(std::string_view bytes) override { return bytes.size(); }
};

// Error records go as errors and the service's start and stop as information, each with its message alone;
// the runs' records and a reload's stay in the log.
TEST(ServiceEvents, ErrorsAndTheStartAndStopAreReported) {
  DiscardingOutput output;
  const tarnwick::testing::FakeClock clock{
      platform::WallTime{std::chrono::sys_days{std::chrono::year{2026} / 12 / 17}}};
  logging::Logger logger(
      output, [](std::string_view) {}, clock, time::utcZone());
  FakeEventLog eventLog;
  logger.setMirror(eventLogMirror(eventLog));

  logger.logPlain(logging::Level::Info, {"service started in C:\\jobs: 2 tasks registered, 1 refused"});
  logger.logPlain(logging::Level::Error,
                  {"refused \"61 * * * * *\": end of range (61) above maximum (59): 61"});
  logger.logLine({"执行命令：", "echo ran", "输出：", "ran\r\n"});
  logger.logPlain(logging::Level::Info,
                  {"configuration reloaded: 2 tasks (+0 added, -0 removed, 0 refused)"});
  logger.logPlain(logging::Level::Error, {"exit status 1"});
  logger.logPlain(logging::Level::Info, {"service stopped"});

  EXPECT_EQ(eventLog.events,
            (std::vector<std::pair<EventType, std::string>>{
                {EventType::kInformation, "service started in C:\\jobs: 2 tasks registered, 1 refused"},
                {EventType::kError, "refused \"61 * * * * *\": end of range (61) above maximum (59): 61"},
                {EventType::kError, "exit status 1"},
                {EventType::kInformation, "service stopped"},
            }));
}

// The installation registers the source with the program as its message file; a failure is a warning that
// says what is lost.
TEST(ServiceEvents, TheInstallationRegistersTheSourceOrWarns) {
  FakeEventLog eventLog;
  EXPECT_EQ(registerEventSource(eventLog, "C:\\tools\\tarnwick.exe"), std::nullopt);
  EXPECT_EQ(eventLog.registeredWith, "C:\\tools\\tarnwick.exe");

  FakeEventLog refusing;
  refusing.failure = platform::Error{"RegCreateKeyEx HKLM\\...: Access denied"};
  EXPECT_EQ(registerEventSource(refusing, "C:\\tools\\tarnwick.exe"),
            "the Application event log's source tarnwick could not be registered, so the Event Viewer shows "
            "the service's events without their text: RegCreateKeyEx HKLM\\...: Access denied");
}

// The removal of a service removes the source unless another service still runs this program as a service
// (whichever copy of it, whatever the case of its name); when the services cannot be listed, it stays.
TEST(ServiceEvents, TheRemovalRemovesTheSourceUnlessAnotherServiceRunsTheProgram) {
  const std::string program = "C:\\tools\\tarnwick.exe";
  const struct {
    std::string what;
    std::expected<std::vector<InstalledService>, platform::Error> services;
    bool removed;
    std::optional<std::string> warning;
  } cases[] = {
      {"no service left", std::vector<InstalledService>{}, true, std::nullopt},
      {"the removed one still listed",
       std::vector<InstalledService>{{"JOBS", R"("C:\tools\tarnwick.exe" --service "C:\jobs")"}}, true,
       std::nullopt},
      {"other programs' services",
       std::vector<InstalledService>{{"Spooler", R"(C:\windows\system32\spoolsv.exe)"},
                                     {"other", R"("C:\tools\other.exe" --service "C:\jobs")"},
                                     {"not a service", R"("C:\tools\tarnwick.exe" --install-service)"},
                                     {"quoted name", R"("C:\tools\tarnwick.exe --service" x)"}},
       true, std::nullopt},
      {"another copy's service",
       std::vector<InstalledService>{{"second", R"("D:\Apps\TARNWICK.EXE" --service "D:\more jobs")"}}, false,
       std::nullopt},
      {"another service, unquoted",
       std::vector<InstalledService>{{"second", R"(C:\tools\tarnwick.exe --service C:\jobs)"}}, false,
       std::nullopt},
      {"no list", std::unexpected(platform::Error{"EnumServicesStatusEx: Access denied"}), false,
       "the Application event log's source tarnwick stays: EnumServicesStatusEx: Access denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeEventLog eventLog;
    EXPECT_EQ(removeEventSourceUnlessShared(eventLog, "jobs", program, c.services), c.warning);
    EXPECT_EQ(eventLog.removed, c.removed);
  }

  FakeEventLog refusing;
  refusing.failure = platform::Error{"RegDeleteKey HKLM\\...: Access denied"};
  EXPECT_EQ(
      removeEventSourceUnlessShared(refusing, "jobs", program, std::vector<InstalledService>{}),
      "the Application event log's source tarnwick could not be removed: RegDeleteKey HKLM\\...: Access "
      "denied");
}

}  // namespace
}  // namespace tarnwick::app
