// tarnwick --run: a task run once by hand, by name or by ID, with its folder, environment, time limit and
// failure command; its exit status, its records and its output as it comes; the IDs and the runs of the
// folder's running tarnwick.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/json.h"
#include "e2e_support.h"

namespace tarnwick::e2e {
namespace {

using namespace std::chrono_literals;

std::string folderName(const std::filesystem::path& folder) {
  return hostPath(std::filesystem::canonical(folder));
}

std::string shellMode() { return windowsBinaries() ? "cmd" : "bash"; }

// A command that takes half a minute unless ended.
std::string slowCommand() { return windowsBinaries() ? "ping -n 30 127.0.0.1 > nul" : "sleep 30"; }

RunResult runByHand(const ScratchDirectory& folder, const std::string& task, RunOptions options = {}) {
  options.arguments = {"--run", task};
  if (options.timeout == RunOptions{}.timeout) options.timeout = 60s;
  return runBinary(tarnwickBinary(), folder.path(), options);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each way a run by hand can end, by name and by ID: the command's own status, a time-out, a task that
// cannot start, an unknown task. The run has the task's folder and environment, its failure command runs
// after a failure, and the log tells the run by hand before the run's own records.
TEST(RunE2E, RunsATaskByNameOrIdAsItsActivationWould) {
  const ScratchDirectory folder;
  std::filesystem::create_directories(folder.path() / "work");
  const std::string failing =
      windowsBinaries() ? "echo in %CD% %GREETING%& exit /b 3" : "echo in $PWD $GREETING; exit 3";
  folder.write("config.json", R"({"app":{"model":"s","exec_mode":")" + shellMode() + R"(","crontab_cmd":[
    {"Cmd":")" + failing + R"(","Crontab":"0 0 3 * * *","Name":"backup","Dir":"work",
     "Env":{"GREETING":"hello"},"OnFailure":"echo handled"},
    {"Cmd":"echo fine","Crontab":"0 0 4 * * *"},
    {"Cmd":")" + slowCommand() + R"(","Crontab":"0 0 5 * * *","Timeout":"1s"},
    {"Cmd":"echo never","Crontab":"0 0 6 * * *","Name":"gone","Dir":"no-such-folder"}]}})");
  struct Case {
    std::string task;
    int status;
    std::string output;  // a part of the standard output
    std::string error;   // a part of the standard error
  };
  const Case cases[] = {
      {"backup", 3, "in " + folderName(folder.path() / "work") + " hello", ""},
      {"2", 0, "fine", ""},
      {"3", 124, "", ""},
      {"gone", 127, "", "tarnwick: task gone cannot run: "},
      {"nope", 2, "",
       "tarnwick: no task \"nope\" in " + folderName(folder.path()) +
           "; its tasks, by ID and name:\n  1  backup\n  2\n  3\n  0  gone  (refused)\n"},
      {"4", 2, "", "no task \"4\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    const RunResult result = runByHand(folder, c.task);
    EXPECT_EQ(result.exitStatus, c.status) << result.standardError;
    EXPECT_TRUE(contains(result.standardOutput, c.output)) << result.standardOutput;
    EXPECT_TRUE(contains(result.standardError, c.error)) << result.standardError;
  }

  // Nothing is recorded for what did not run.
  const std::vector<std::string> messages = logMessages(folder);
  ASSERT_EQ(messages.size(), 9u);
  EXPECT_EQ(messages[0], "run by hand: backup");
  EXPECT_EQ(messages[1], "exit status 3");
  EXPECT_TRUE(contains(messages[2], " hello")) << messages[2];
  EXPECT_TRUE(contains(messages[3], "echo handled")) << messages[3];
  EXPECT_EQ(messages[4], "run by hand: 2");
  EXPECT_TRUE(contains(messages[5], "fine")) << messages[5];
  EXPECT_EQ(messages[6], "run by hand: 3");
  EXPECT_EQ(messages[7], "timeout after 1s");
}

// The output comes as the command writes it, not once it has ended: the test ends tarnwick as soon as the
// first line has come, half a minute before the command would have ended.
TEST(RunE2E, PassesTheOutputOnAsItComes) {
  if (windowsBinaries())
    GTEST_SKIP() << "signals are POSIX's; the Windows run's pieces are checked in its unit tests";
  const ScratchDirectory folder;
  folder.write("config.json", R"({"app":{"model":"s","exec_mode":"bash","crontab_cmd":[
    {"Cmd":"echo early; sleep 30; echo late","Crontab":"0 0 3 * * *","Timeout":"60s"}]}})");
  RunOptions options;
  options.signalToSend = SIGTERM;
  options.signalAfterOutput = "early\n";
  const auto start = std::chrono::steady_clock::now();
  const RunResult result = runByHand(folder, "1", options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_EQ(result.standardOutput, "early\n");
}

bool running(const config::JsonValue* task) {
  const config::JsonValue* value = task != nullptr ? task->find("running") : nullptr;
  return value != nullptr && value->isBoolean() && value->asBoolean();
}

// With a tarnwick running in the folder, TASK is what its status shows: after a reload that put a new task
// first, ID 1 is still the task it was, where a fresh registration would give it to the new one. A task that
// skips overlapping runs is refused while that tarnwick runs it.
TEST(RunE2E, FollowsTheRunningTarnwicksIdsAndRefusesARunItHasGoingOn) {
  const ScratchDirectory folder;
  const std::string busy = R"({"Cmd":")" + slowCommand() +
                           R"(","Crontab":"* * * * * *","Overlap":"skip","Timeout":"40s","Name":"busy"})";
  const std::string first = R"({"Cmd":"echo first","Crontab":"0 0 0 1 1 *"})";
  const auto configuration = [&](const std::string& tasks) {
    return R"({"app":{"model":"s","reload":true,"exec_mode":")" + shellMode() + R"(","crontab_cmd":[)" +
           tasks + "]}}";
  };
  folder.write("config.json", configuration(first + "," + busy));
  bool edited = false;
  std::optional<RunResult> byOldId;
  std::optional<RunResult> byNewId;
  std::optional<RunResult> whileBusy;
  RunOptions options;
  options.standardInput = "\n";
  options.inputDelay = 90s;
  options.timeout = 120s;
  options.inputReady = [&] {
    if (!std::filesystem::exists(folder.path() / "tarnwick.status")) return false;
    if (!edited) {
      folder.write("config.json",
                   configuration(R"({"Cmd":"echo inserted","Crontab":"0 0 0 1 1 *"},)" + first + "," + busy));
      edited = true;
      return false;
    }
    RunOptions look;
    look.arguments = {"--status", "--json"};
    look.timeout = 60s;
    const RunResult shown = runBinary(tarnwickBinary(), folder.path(), look);
    const auto document = config::parseJson(shown.standardOutput);
    if (!document || taskOf(*document, 3) == nullptr || !running(taskOf(*document, 2))) return false;
    byOldId = runByHand(folder, "1");
    byNewId = runByHand(folder, "3");
    whileBusy = runByHand(folder, "busy");
    return true;
  };
  const RunResult tarnwick = runBinary(tarnwickBinary(), folder.path(), options);
  EXPECT_EQ(tarnwick.exitStatus, 0) << tarnwick.standardError;
  ASSERT_TRUE(byOldId && byNewId && whileBusy);
  EXPECT_EQ(byOldId->exitStatus, 0);
  EXPECT_TRUE(contains(byOldId->standardOutput, "first")) << byOldId->standardOutput;
  EXPECT_TRUE(contains(byNewId->standardOutput, "inserted")) << byNewId->standardOutput;
  EXPECT_EQ(whileBusy->exitStatus, 1);
  EXPECT_TRUE(contains(whileBusy->standardError, "tarnwick: task 2 is running since "))
      << whileBusy->standardError;
  EXPECT_EQ(whileBusy->standardOutput, "");
}

}  // namespace
}  // namespace tarnwick::e2e
