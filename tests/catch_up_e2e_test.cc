// Catching up after downtime, seen from outside: tarnwick starts in a folder whose state file says when a
// task last ran, and the log shows whether the start made up for the activations missed since.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace tarnwick::e2e {
namespace {

using namespace std::chrono_literals;

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string configuration(const std::string& expression, const std::string& command,
                          const std::string& catchUp) {
  const std::string mode = windowsBinaries() ? "cmd" : "bash";
  return R"({"app": {"exec_mode": ")" + mode + R"(", "crontab_cmd": [{"Cmd": ")" + command +
         R"(", "Crontab": ")" + expression + "\"" + catchUp + "}]}}";
}

std::string state(const std::string& expression, const std::string& command, std::int64_t lastRun) {
  return R"({"version":1,"catch_up":[)"
         "\n"
         R"({"crontab":")" +
         expression + R"(","cmd":")" + command + R"(","last_run":)" + std::to_string(lastRun) + "}]}\n";
}

// Starts tarnwick in the folder in UTC, lets it run for a moment and ends it with a line.
RunResult start(const ScratchDirectory& folder) {
  RunOptions options;
  options.standardInput = "\n";
  options.inputDelay = 2500ms;
  options.extraEnvironment = {"TZ=UTC"};
  return runBinary(tarnwickBinary(), folder.path(), options);
}

// The text of a Unix time as the record writes it, in UTC.
std::string utcText(std::int64_t seconds) {
  const std::chrono::sys_seconds time{std::chrono::seconds{seconds}};
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return text;
}

// A nightly task whose last run was three days ago runs once at the start, for the latest of the three
// nights it missed, and says so first; the state then holds that night, so a second start runs nothing.
TEST(CatchUpE2E, ThreeMissedNightsRunOnceAndNotAgain) {
  const ScratchDirectory folder;
  const std::int64_t threeDaysAgo = unixNow() - 3 * 86400;
  folder.write("config.json", configuration("0 3 * * *", "echo caught", R"(, "CatchUp": "once")"));
  folder.write("tarnwick.state", state("0 3 * * *", "echo caught", threeDaysAgo));
  const RunResult first = start(folder);
  EXPECT_EQ(first.exitStatus, 0) << first.standardError;
  std::vector<std::string> told = logMessages(folder);
  ASSERT_EQ(told.size(), 2u) << logText(folder);
  if (windowsBinaries()) {
    // Wine's local zone is the machine's, whatever TZ says.
    EXPECT_TRUE(told[0].starts_with("catching up: 3 missed since ")) << told[0];
  } else {
    EXPECT_EQ(told[0], "catching up: 3 missed since " + utcText(threeDaysAgo));
  }
  EXPECT_TRUE(told[1].starts_with("执行命令： echo caught 输出： caught")) << told[1];
  // Remembered as the latest missed night.
  const std::string remembered = folder.read("tarnwick.state");
  if (!windowsBinaries()) {
    const std::int64_t lastNight = (unixNow() - 3 * 3600) / 86400 * 86400 + 3 * 3600;
    EXPECT_EQ(remembered, state("0 3 * * *", "echo caught", lastNight));
  }

  const RunResult second = start(folder);
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_EQ(logMessages(folder).size(), 2u) << "nothing to catch up: " << logText(folder);
}

// Only a task that asks for it catches up, and a task seen for the first time has nothing to catch up: it
// is remembered from now on. An hourly task two hours behind catches up one activation.
TEST(CatchUpE2E, OnlyKnownTasksThatAskCatchUp) {
  if (windowsBinaries()) GTEST_SKIP() << "the three nights case covers the Windows programs";
  const std::int64_t now = unixNow();
  const struct {
    const char* what;
    std::string expression;
    std::string catchUp;
    std::string stateFor;  // the expression the state file knows, or "" for no state file
    std::int64_t lastRun;
    std::vector<std::string> told;
  } cases[] = {
      {"without the key", "0 3 * * *", "", "0 3 * * *", now - 3 * 86400, {}},
      {"a new task", "0 3 * * *", R"(, "CatchUp": "once")", "", 0, {}},
      {"a changed task is a new one",
       "0 4 * * *",
       R"(, "CatchUp": "once")",
       "0 3 * * *",
       now - 3 * 86400,
       {}},
      {"@every 1h, two hours behind",
       "@every 1h",
       R"(, "CatchUp": "once")",
       "@every 1h",
       now - 7100,
       {"catching up: 1 missed since " + utcText(now - 7100), "执行命令： echo caught 输出： caught\\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDirectory folder;
    folder.write("config.json", configuration(c.expression, "echo caught", c.catchUp));
    if (!c.stateFor.empty()) folder.write("tarnwick.state", state(c.stateFor, "echo caught", c.lastRun));
    const RunResult result = start(folder);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(logMessages(folder), c.told) << logText(folder);
  }
  // The new task is remembered from its first start.
  const ScratchDirectory folder;
  folder.write("config.json", configuration("0 3 * * *", "echo caught", R"(, "CatchUp": "once")"));
  start(folder);
  const std::string remembered = folder.read("tarnwick.state");
  EXPECT_TRUE(remembered.starts_with(R"({"version":1,"catch_up":[)"
                                     "\n"
                                     R"({"crontab":"0 3 * * *","cmd":"echo caught","last_run":)"))
      << remembered;
}

// A state file that is not what tarnwick wrote is named in one error record and not trusted: nothing runs,
// and a fresh state replaces it.
TEST(CatchUpE2E, ABrokenStateIsNotTrusted) {
  if (windowsBinaries()) GTEST_SKIP() << "the three nights case covers the Windows programs";
  const std::string good = state("0 3 * * *", "echo caught", unixNow() - 3 * 86400);
  const struct {
    const char* what;
    std::string content;
    std::string reason;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "not JSON ("},
      {"not JSON", "last run: yesterday", "not JSON ("},
      {"a future version", R"({"version":2,"catch_up":[]})", "a state of another version of tarnwick"},
      {"an entry without its time",
       R"({"version":1,"catch_up":[{"crontab":"0 3 * * *","cmd":"echo caught"}]})",
       "a task entry that is not what tarnwick wrote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDirectory folder;
    folder.write("config.json", configuration("0 3 * * *", "echo caught", R"(, "CatchUp": "once")"));
    folder.write("tarnwick.state", c.content);
    const RunResult result = start(folder);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    const std::vector<std::string> told = logMessages(folder);
    ASSERT_EQ(told.size(), 1u) << logText(folder);
    EXPECT_TRUE(told[0].starts_with("catch-up state tarnwick.state: " + c.reason)) << told[0];
    EXPECT_TRUE(told[0].ends_with("; starting afresh")) << told[0];
    EXPECT_TRUE(folder.read("tarnwick.state").starts_with(R"({"version":1,"catch_up":[)")) << "a fresh state";
  }
}

// The activation is written down before the command starts: a command that kills tarnwick outright does
// not make the next start run the same activation again.
TEST(CatchUpE2E, KilledDuringTheRunTheActivationDoesNotRunAgain) {
  if (windowsBinaries()) GTEST_SKIP() << "the three nights case covers the Windows programs";
  const ScratchDirectory folder;
  const std::string command = "echo caught >> ran.txt; kill -9 $PPID";
  folder.write("config.json", configuration("0 3 * * *", command, R"(, "CatchUp": "once")"));
  folder.write("tarnwick.state", state("0 3 * * *", command, unixNow() - 3 * 86400));
  const RunResult killed = start(folder);
  EXPECT_EQ(killed.exitStatus, 128 + 9);
  EXPECT_EQ(folder.read("ran.txt"), "caught\n");
  const RunResult again = start(folder);
  EXPECT_EQ(again.exitStatus, 0);
  EXPECT_EQ(folder.read("ran.txt"), "caught\n") << logText(folder);
}

// After a downtime of more than a thousand activations the start runs for the latest of them and writes that
// one down, so that a start minutes later has nothing to catch up.
TEST(CatchUpE2E, ALongDowntimeIsCaughtUpToItsLatestActivation) {
  if (windowsBinaries()) GTEST_SKIP() << "the three nights case covers the Windows programs";
  const ScratchDirectory folder;
  folder.write("config.json", configuration("*/5 * * * *", "echo caught", R"(, "CatchUp": "once")"));
  const std::int64_t before = unixNow();
  folder.write("tarnwick.state", state("*/5 * * * *", "echo caught", before - 84 * 3600));
  const RunResult result = start(folder);
  const std::int64_t after = unixNow();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const std::vector<std::string> told = logMessages(folder);
  ASSERT_FALSE(told.empty()) << logText(folder);
  EXPECT_TRUE(told[0].starts_with("catching up: 1000+ missed since ")) << told[0];

  const std::string remembered = folder.read("tarnwick.state");
  const std::size_t at = remembered.find(R"("last_run":)");
  ASSERT_NE(at, std::string::npos) << remembered;
  const std::int64_t lastRun = std::stoll(remembered.substr(at + 11));
  EXPECT_EQ(lastRun % 300, 0) << remembered;
  EXPECT_GT(lastRun, before - 300) << remembered;
  EXPECT_LE(lastRun, after) << remembered;
}

std::string task(const std::string& expression, const std::string& command, const std::string& more = "") {
  return R"({"Cmd": ")" + command + R"(", "Crontab": ")" + expression + R"(", "CatchUp": "once")" + more +
         "}";
}

std::string configurationOf(const std::string& tasks, const std::string& more = "") {
  return R"({"app": {"exec_mode": "bash", )" + more + R"("crontab_cmd": [)" + tasks + "]}}";
}

// A task refused at a start because its folder was missing for a moment keeps its last run, beside a task
// that is registered, and catches up once its folder is back.
TEST(CatchUpE2E, ATaskRefusedForAMomentCatchesUpOnceItsFolderIsBack) {
  if (windowsBinaries()) GTEST_SKIP() << "the three nights case covers the Windows programs";
  const ScratchDirectory folder;
  const std::int64_t threeDaysAgo = unixNow() - 3 * 86400;
  folder.write("config.json", configurationOf(task("0 3 * * *", "echo caught", R"(, "Dir": "later")") + ", " +
                                              task("0 4 * * *", "echo other")));
  const std::string caught = state("0 3 * * *", "echo caught", threeDaysAgo);
  const std::string other = state("0 4 * * *", "echo other", unixNow());
  // The two entries in one list.
  folder.write("tarnwick.state", caught.substr(0, caught.size() - 3) + "," + other.substr(other.find("\n{")));
  const RunResult refused = start(folder);
  EXPECT_EQ(refused.exitStatus, 0) << refused.standardError;
  EXPECT_NE(folder.read("tarnwick.state").find(std::to_string(threeDaysAgo)), std::string::npos)
      << folder.read("tarnwick.state");

  std::filesystem::create_directory(folder.path() / "later");
  const RunResult back = start(folder);
  EXPECT_EQ(back.exitStatus, 0) << back.standardError;
  const std::vector<std::string> told = logMessages(folder);
  ASSERT_FALSE(told.empty()) << logText(folder);
  EXPECT_EQ(told[0], "catching up: 3 missed since " + utcText(threeDaysAgo)) << logText(folder);
}

// A reload writes down a task that it adds and that catches up, before any run of it, and forgets one that it
// removes.
TEST(CatchUpE2E, AReloadRemembersTheTasksItAddsAndForgetsThoseItRemoves) {
  if (windowsBinaries()) GTEST_SKIP() << "the three nights case covers the Windows programs";
  const ScratchDirectory folder;
  folder.write("config.json",
               configurationOf(task("0 3 * * *", "echo kept") + ", " + task("0 4 * * *", "echo removed"),
                               R"("reload": true, )"));
  bool edited = false;
  RunOptions options;
  options.standardInput = "\n";
  options.inputDelay = 60s;
  options.timeout = 90s;
  options.extraEnvironment = {"TZ=UTC"};
  options.inputReady = [&] {
    if (!edited && folder.read("tarnwick.state").find("echo removed") != std::string::npos) {
      folder.write("config.json",
                   configurationOf(task("0 3 * * *", "echo kept") + ", " + task("0 5 * * *", "echo added"),
                                   R"("reload": true, )"));
      edited = true;
    }
    for (const std::string& message : logMessages(folder)) {
      if (message.starts_with("configuration reloaded")) return true;
    }
    return false;
  };
  const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
  ASSERT_FALSE(result.timedOut) << logText(folder);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const std::string remembered = folder.read("tarnwick.state");
  EXPECT_NE(remembered.find(R"("cmd":"echo kept")"), std::string::npos) << remembered;
  EXPECT_NE(remembered.find(R"("cmd":"echo added")"), std::string::npos) << remembered;
  EXPECT_EQ(remembered.find("echo removed"), std::string::npos) << remembered;
}

}  // namespace
}  // namespace tarnwick::e2e
