// What a timed run's job object does on Windows, checked with this test program in the roles of the
// command, of a program that runs it under a limit, and of what that command leaves behind; and where cmd
// starts when a run's setting names a directory on another drive.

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
#include "platform/process_end.h"
#include "platform/subprocess.h"
#include "platform/utf16_windows.h"
#include "testing/environment_testing.h"
#include "testing/this_program.h"

namespace tarnwick::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kRoleTest = "TimedRunRole.DISABLED_PlaysItsRole";

// The arguments that make this program play `role`, which travels in the filter after the pattern that
// selects the role's test.
std::vector<std::string> roleArguments(const std::string& role) {
  return testing::roleArguments("role", kRoleTest, role);
}

// A name for the event by which a holder shows it lives, unique to this test.
std::string holderName() {
  static std::atomic<int> counter{0};
  return "tarnwick_test_holder_" + std::to_string(GetCurrentProcessId()) + "_" +
         std::to_string(counter.fetch_add(1));
}

// True while a holder of that name lives: its event exists as long as the holder keeps it open.
bool holderLives(const std::string& name) {
  const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, wideFromUtf8(name).c_str());
  if (event == nullptr) return false;
  CloseHandle(event);
  return true;
}

// Waits up to `bound` until the holder lives (true) or is gone (false), as `lives` asks.
bool awaitHolder(const std::string& name, bool lives, std::chrono::milliseconds bound) {
  const auto until = Clock::now() + bound;
  while (holderLives(name) != lives) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Lets a holder go before its time.
void releaseHolder(const std::string& name) {
  const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, wideFromUtf8(name).c_str());
  if (event == nullptr) return;
  SetEvent(event);
  CloseHandle(event);
}

// The roles, one of
//   hold=NAME    creates the event NAME and keeps it for 30 seconds or until it is set
//   run=NAME     runs a holder of NAME under a limit of a minute, and once it lives ends this process at
//                once, as tarnwick ends
//   start=NAME   starts a holder of NAME that holds none of its handles, and ends once it lives
//   quick        writes "done" and ends
TEST(TimedRunRole, DISABLED_PlaysItsRole) {
  const std::optional<testing::Role> role = testing::roleInFilter(GTEST_FLAG_GET(filter));
  if (!role) GTEST_SKIP() << "run only as a child of the tests below";
  const std::string& verb = role->verb;
  const std::string& name = role->argument;
  if (verb == "hold") {
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wideFromUtf8(name).c_str());
    ASSERT_NE(event, nullptr);
    WaitForSingleObject(event, 30000);
    CloseHandle(event);
  } else if (verb == "run") {
    std::thread([name] {
      runSubprocess(testing::thisProgram(), roleArguments("hold=" + name), 60s);
    }).detach();
    ASSERT_TRUE(awaitHolder(name, true, 10s));
    std::puts("holder lives");
    std::fflush(stdout);
    endProcessAtOnce(3);
  } else if (verb == "start") {
    std::wstring commandLine = wideFromUtf8(windowsCommandLine(roleArguments("hold=" + name)));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(wideFromUtf8(testing::thisProgram()).c_str(), commandLine.data(), nullptr,
                               nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup, &process));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_TRUE(awaitHolder(name, true, 10s));
  } else if (verb == "quick") {
    std::puts("done");
  }
}

// When the process that runs a timed command ends, however abruptly, the command and what it started end
// with it: nobody would enforce the limit afterwards.
TEST(TimedRunJob, ItsProcessesEndWithTheProcessThatRunsIt) {
  const std::string name = holderName();
  const SubprocessResult runner = runSubprocess(testing::thisProgram(), roleArguments("run=" + name));
  EXPECT_NE(runner.output.find("holder lives"), std::string::npos) << runner.output;
  EXPECT_EQ(runner.error, Error{"exit status 3"});
  EXPECT_TRUE(awaitHolder(name, false, 5s)) << "the timed run's process outlived its runner";
  releaseHolder(name);
}

// A command that ends within its limit may leave a process behind, as one that starts a server does; the
// run's end does not end it, as it would not without a limit.
TEST(TimedRunJob, ARunThatEndsInTimeLeavesWhatItStartedRunning) {
  const std::string name = holderName();
  const SubprocessResult starter = runSubprocess(testing::thisProgram(), roleArguments("start=" + name), 60s);
  EXPECT_FALSE(starter.timedOut);
  EXPECT_FALSE(starter.error) << starter.output;
  EXPECT_TRUE(holderLives(name));
  releaseHolder(name);
  EXPECT_TRUE(awaitHolder(name, false, 5s));
}

// A limit beyond what the steady clock can count is no limit in practice, not one that has already passed.
TEST(TimedRunJob, ALimitOfCenturiesLetsTheCommandEnd) {
  const auto start = Clock::now();
  const SubprocessResult quick = runSubprocess(testing::thisProgram(), roleArguments("quick"), 9223372036s);
  EXPECT_FALSE(quick.timedOut);
  EXPECT_FALSE(quick.error);
  EXPECT_NE(quick.output.find("done"), std::string::npos) << quick.output;
  EXPECT_LT(Clock::now() - start, 30s);
}

// The path of cmd.exe in the system folder.
std::string commandInterpreter() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return utf8FromWide(std::wstring_view(folder, length)) + "\\cmd.exe";
}

// The root of a fixed drive other than `drive` ("C:"), as "D:\\"; none on a machine with a single one.
std::optional<std::string> rootOfAnotherDrive(const std::string& drive) {
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string root = std::string(1, letter) + ":\\";
    if ((drives & (1u << (letter - 'A'))) == 0 ||
        CompareStringOrdinal(wideFromUtf8(root).c_str(), 2, wideFromUtf8(drive).c_str(), 2, TRUE) ==
            CSTR_EQUAL) {
      continue;
    }
    if (GetDriveTypeW(wideFromUtf8(root).c_str()) == DRIVE_FIXED) return root;
  }
  return std::nullopt;
}

// cmd, which runs the commands, starts on the drive of its working directory, also when that is not the
// drive of this process; and it keeps each drive's folder in a variable "=D:", which a child whose
// environment is changed still finds: sent to this process's drive, it goes to this process's folder.
TEST(RunSubprocessWindows, CmdStartsOnTheDriveOfItsDirectoryAndKeepsEachDrivesFolder) {
  const std::filesystem::path here = std::filesystem::current_path();
  const std::string hereText = utf8FromWide(here.native());
  const std::string hereDrive = utf8FromWide(here.root_name().native());
  const std::optional<std::string> otherRoot = rootOfAnotherDrive(hereDrive);
  if (!otherRoot) GTEST_SKIP() << "no fixed drive besides " << hereDrive;
  const testing::ScopedEnvironmentVariable folder("=" + hereDrive, hereText);
  const std::vector<std::string> arguments = {"cmd", "/d", "/c", "cd & " + hereDrive + " & cd"};
  for (const EnvironmentVariables& changes :
       {EnvironmentVariables{}, EnvironmentVariables{{"TARNWICK_TEST_CHANGED", "1"}}}) {
    SCOPED_TRACE(changes.empty() ? "environment unchanged" : "environment changed");
    const SubprocessResult result = runSubprocess(commandInterpreter(), arguments, {*otherRoot, changes});
    EXPECT_EQ(result.output, *otherRoot + "\r\n" + hereText + "\r\n");
    EXPECT_FALSE(result.error);
  }
}

}  // namespace
}  // namespace tarnwick::platform
