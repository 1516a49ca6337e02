// Reload on change, seen from outside: tarnwick runs in the console while the test edits its configuration,
// and the log and the printed tables show what each edit did.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace tarnwick::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::size_t countOf(const std::vector<LogRecord>& all, const std::string& start) {
  std::size_t count = 0;
  for (const LogRecord& record : all) count += record.message.starts_with(start) ? 1 : 0;
  return count;
}

// The seconds since midnight of a record's time.
int secondsOf(const std::string& time) {
  return std::stoi(time.substr(11, 2)) * 3600 + std::stoi(time.substr(14, 2)) * 60 +
         std::stoi(time.substr(17, 2));
}

std::string ranRecord(const std::string& command) { return "执行命令： " + command + " 输出： "; }

// A script of edits, played while tarnwick runs: each step waits for its condition, then acts. Once the last
// step has acted, the line that ends tarnwick is entered.
struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
};

RunResult playScript(const ScratchDirectory& folder, std::vector<Step> steps) {
  std::size_t next = 0;
  RunOptions options;
  options.standardInput = "\n";
  options.inputDelay = 120s;
  options.timeout = 150s;
  options.inputReady = [&] {
    while (next < steps.size() && steps[next].ready()) steps[next++].act();
    return next == steps.size();
  };
  return runBinary(tarnwickBinary(), folder.path(), options);
}

std::function<bool()> logShows(const ScratchDirectory& folder, const std::string& start,
                               std::size_t times = 1) {
  return [&folder, start, times] { return countOf(logRecords(folder), start) >= times; };
}

std::function<bool()> after(std::chrono::milliseconds wait) {
  auto since = std::make_shared<std::optional<Clock::time_point>>();
  return [since, wait] {
    if (!*since) *since = Clock::now();
    return Clock::now() - **since >= wait;
  };
}

std::string configuration(const std::string& tasks, const std::string& more = R"("reload": true, )") {
  const std::string mode = windowsBinaries() ? "cmd" : "bash";
  return R"({"app": {"model": "s", "exec_mode": ")" + mode + R"(", )" + more + R"("crontab_cmd": [)" + tasks +
         "]}}";
}

std::string task(const std::string& command, const std::string& expression, const std::string& more = "") {
  return R"({"Cmd": ")" + command + R"(", "Crontab": ")" + expression + "\"" + more + "}";
}

// A task added, one removed, one changed and one left alone while a run of it is going: the record counts
// each, the table shows the new list with the kept task's ID, the removed task runs no more, and the kept
// one goes on without a gap or a double.
TEST(ReloadE2E, AddedRemovedChangedAndKeptTasks) {
  const ScratchDirectory folder;
  // On Linux the kept task's runs last two seconds, so that one is going when the edit comes.
  const std::string kept = windowsBinaries() ? "echo kept" : "sleep 2; echo kept";
  folder.write("config.json",
               configuration(task(kept, "*/3 * * * * *") + ", " + task("echo removed", "* * * * * *") + ", " +
                             task("echo changed", "*/2 * * * * *")));
  const std::string edited = configuration(
      task(kept, "*/3 * * * * *") + ", " + task("echo changed", "*/2 * * * * *", R"(, "Timeout": "5s")") +
      ", " + task("echo added", "* * * * * *") + ", " + task("echo refused", "61 * * * * *"));
  const RunResult result = playScript(
      folder, {
                  {logShows(folder, ranRecord(kept), 2), [&] { folder.write("config.json", edited); }},
                  {logShows(folder, "configuration reloaded"), [] {}},
                  {logShows(folder, ranRecord(kept), 5), [] {}},
              });
  ASSERT_FALSE(result.timedOut) << logText(folder);
  EXPECT_EQ(result.exitStatus, 0);

  const std::vector<LogRecord> all = logRecords(folder);
  std::optional<LogRecord> reload;
  for (const LogRecord& record : all) {
    if (record.message.starts_with("configuration reloaded")) reload = record;
  }
  ASSERT_TRUE(reload) << logText(folder);
  EXPECT_EQ(reload->message, "configuration reloaded: 4 tasks (+3 added, -2 removed, 1 refused)");
  EXPECT_EQ(countOf(all, "configuration"), 1u) << "one reload, nothing else";
  std::vector<int> keptTimes;
  for (const LogRecord& record : all) {
    if (record.message.starts_with(ranRecord("echo removed"))) {
      EXPECT_LE(record.time, reload->time);
    }
    if (record.message.starts_with(ranRecord("echo added"))) {
      EXPECT_GE(record.time, reload->time);
    }
    if (record.message.starts_with(ranRecord(kept))) keptTimes.push_back(secondsOf(record.time));
  }
  EXPECT_GT(countOf(all, ranRecord("echo added")), 0u);
  for (std::size_t i = 1; i < keptTimes.size(); ++i) {
    EXPECT_GE(keptTimes[i] - keptTimes[i - 1], 2) << "a double run of the kept task";
    EXPECT_LE(keptTimes[i] - keptTimes[i - 1], 4) << "a run of the kept task lost";
  }

  // The table again after the reload, with the prompt after it: the kept task keeps ID 1, the others come
  // after the highest ID so far.
  const std::size_t second = result.standardOutput.find(".--", result.standardOutput.find("输入任意键退出"));
  ASSERT_NE(second, std::string::npos) << result.standardOutput;
  const std::string table = result.standardOutput.substr(second);
  EXPECT_NE(table.find("|      1 | */3 * * * * * |"), std::string::npos) << table;
  EXPECT_NE(table.find("|      4 | */2 * * * * * |"), std::string::npos) << table;
  EXPECT_NE(table.find("|      5 |  * * * * * *  |"), std::string::npos) << table;
  EXPECT_NE(table.find("|      0 | 61 * * * * *  |"), std::string::npos) << table;
  EXPECT_EQ(table.find("echo removed"), std::string::npos) << table;
  EXPECT_TRUE(table.ends_with("'\n输入任意键退出\n")) << table;
}

// A broken edit changes nothing and is told once; a fixed edit afterwards is applied, and when it turns
// reload off, later edits change nothing.
TEST(ReloadE2E, ABrokenEditChangesNothingAndAFixedOneIsApplied) {
  if (windowsBinaries()) GTEST_SKIP() << "the add and remove case covers the Windows programs";
  const ScratchDirectory folder;
  folder.write("config.json", configuration(task("echo one", "* * * * * *")));
  const RunResult result = playScript(
      folder, {
                  {logShows(folder, ranRecord("echo one")),
                   [&] { folder.write("config.json", R"({"app": {"reload": true, "crontab_cmd": [)"); }},
                  {logShows(folder, "configuration not reloaded"), [] {}},
                  {after(3000ms),
                   [&] {
                     folder.write("config.json", configuration(task("echo one", "* * * * * *"),
                                                               R"("reload": true, "exec_mode": "zsh", )"));
                   }},
                  {logShows(folder, "configuration not reloaded", 2), [] {}},
                  {after(3000ms),
                   [&] {
                     folder.write("config.json",
                                  configuration(task("echo two", "* * * * * *"), R"("reload": false, )"));
                   }},
                  {logShows(folder, ranRecord("echo two")),
                   [&] { folder.write("config.json", configuration(task("echo three", "* * * * * *"))); }},
                  {after(3500ms), [] {}},
              });
  ASSERT_FALSE(result.timedOut) << logText(folder);
  const std::vector<LogRecord> all = logRecords(folder);
  std::vector<std::string> told;
  for (const LogRecord& record : all) {
    if (record.message.starts_with("configuration")) told.push_back(record.message);
  }
  ASSERT_EQ(told.size(), 3u) << logText(folder);
  EXPECT_TRUE(told[0].starts_with("configuration not reloaded: ")) << told[0];
  EXPECT_NE(told[0].find("config.json"), std::string::npos) << "the reader's error names the file";
  EXPECT_EQ(told[1], "configuration not reloaded: 只支持定义 bash 或 cmd 命令执行！");
  EXPECT_EQ(told[2], "configuration reloaded: 1 tasks (+1 added, -1 removed, 0 refused)");
  EXPECT_EQ(countOf(all, ranRecord("echo three")), 0u) << "watched after reload was turned off";
  // The old task ran on through both broken edits.
  std::size_t oneAfterBreak = 0;
  bool broken = false;
  for (const LogRecord& record : all) {
    broken = broken || record.message.starts_with("configuration not reloaded");
    if (broken && record.message.starts_with("configuration reloaded")) break;
    if (broken && record.message.starts_with(ranRecord("echo one"))) ++oneAfterBreak;
  }
  EXPECT_GE(oneAfterBreak, 5u) << logText(folder);
}

// Each new content that is refused is told, even for the same reason as the one before; a touch of the
// refused file that leaves it as it was tells nothing more. The console reports a broken edit's place by
// line and column.
TEST(ReloadE2E, EachRefusedContentIsToldOnceEvenForTheSameReason) {
  if (windowsBinaries()) GTEST_SKIP() << "the add and remove case covers the Windows programs";
  const ScratchDirectory folder;
  folder.write("config.json", configuration(task("echo one", "* * * * * *")));
  const auto zsh = [](const std::string& command) {
    return configuration(task(command, "* * * * * *"), R"("reload": true, "exec_mode": "zsh", )");
  };
  const RunResult result = playScript(
      folder,
      {
          {logShows(folder, ranRecord("echo one")), [&] { folder.write("config.json", zsh("echo two")); }},
          {logShows(folder, "configuration not reloaded"),
           [&] {
             std::this_thread::sleep_for(1000ms);
             folder.write("config.json", zsh("echo three"));
           }},
          {logShows(folder, "configuration not reloaded", 2),
           [&] {
             std::this_thread::sleep_for(1000ms);
             folder.write("config.json", zsh("echo three"));
           }},
          {after(3000ms), [&] { folder.write("config.json", "[1,\n 2,,]"); }},
          {logShows(folder, "configuration not reloaded", 3), [] {}},
      });
  ASSERT_FALSE(result.timedOut) << logText(folder);
  std::vector<std::string> told;
  for (const LogRecord& record : logRecords(folder)) {
    if (record.message.starts_with("configuration")) told.push_back(record.message);
  }
  ASSERT_EQ(told.size(), 3u) << logText(folder);
  EXPECT_EQ(told[0], "configuration not reloaded: 只支持定义 bash 或 cmd 命令执行！");
  EXPECT_EQ(told[1], told[0]);
  EXPECT_TRUE(
      told[2].ends_with("config.json: json: unexpected character, expecting a value at line 2, column 4 "
                        "(offset 7)"))
      << told[2];
}

// An edit in two writes less than half a second apart is one reload, of the final content; without the key
// an edit changes nothing.
TEST(ReloadE2E, TwoQuickWritesAreOneReloadAndWithoutTheKeyNothingChanges) {
  if (windowsBinaries()) GTEST_SKIP() << "the add and remove case covers the Windows programs";
  {
    const ScratchDirectory folder;
    folder.write("config.json", configuration(task("echo one", "* * * * * *")));
    const RunResult result = playScript(
        folder, {
                    {logShows(folder, ranRecord("echo one")),
                     [&] {
                       folder.write("config.json", configuration(task("echo two", "* * * * * *")));
                       std::this_thread::sleep_for(300ms);
                       folder.write("config.json", configuration(task("echo three", "* * * * * *")));
                     }},
                    {logShows(folder, ranRecord("echo three")), [] {}},
                    {after(3000ms), [] {}},
                });
    ASSERT_FALSE(result.timedOut) << logText(folder);
    const std::vector<LogRecord> all = logRecords(folder);
    EXPECT_EQ(countOf(all, "configuration reloaded"), 1u) << logText(folder);
    EXPECT_EQ(countOf(all, ranRecord("echo two")), 0u) << logText(folder);
  }
  {
    const ScratchDirectory folder;
    folder.write("config.json", configuration(task("echo one", "* * * * * *"), ""));
    const RunResult result = playScript(
        folder,
        {
            {logShows(folder, ranRecord("echo one")),
             [&] { folder.write("config.json", configuration(task("echo two", "* * * * * *"), "")); }},
            {after(4000ms), [] {}},
        });
    ASSERT_FALSE(result.timedOut);
    const std::vector<LogRecord> all = logRecords(folder);
    EXPECT_EQ(countOf(all, "configuration"), 0u) << logText(folder);
    EXPECT_EQ(countOf(all, ranRecord("echo two")), 0u) << logText(folder);
    EXPECT_GE(countOf(all, ranRecord("echo one")), 4u) << logText(folder);
    // The table once, as ever.
    EXPECT_EQ(result.standardOutput.find(".--", result.standardOutput.find("输入任意键退出")),
              std::string::npos);
  }
}

// A reload that changes the model parses every expression in the new one: the six-field task is refused
// after the change, and the five-field one, refused before, is registered.
TEST(ReloadE2E, AChangedModelDecidesWhichTaskIsRefused) {
  if (windowsBinaries()) GTEST_SKIP() << "the add and remove case covers the Windows programs";
  const ScratchDirectory folder;
  const std::string tasks = task("echo six", "* * * * * *") + ", " + task("echo five", "* * * * *");
  folder.write("config.json", configuration(tasks));
  const std::string mode = R"(, "exec_mode": "bash", "reload": true, "crontab_cmd": [)" + tasks + "]}}";
  const RunResult result =
      playScript(folder, {
                             {logShows(folder, ranRecord("echo six")),
                              [&] { folder.write("config.json", R"({"app": {"model": "standard")" + mode); }},
                             {logShows(folder, "configuration reloaded"), [] {}},
                         });
  ASSERT_FALSE(result.timedOut) << logText(folder);
  // The row of each command in the table printed after the reload.
  const std::size_t second = result.standardOutput.find(".--", result.standardOutput.find("输入任意键退出"));
  ASSERT_NE(second, std::string::npos) << result.standardOutput;
  const std::string table = result.standardOutput.substr(second);
  const auto rowOf = [&table](const std::string& command) {
    const std::size_t at = table.find(command);
    if (at == std::string::npos) return std::string();
    const std::size_t start = table.rfind('\n', at) + 1;
    return table.substr(start, table.find('\n', at) - start);
  };
  EXPECT_TRUE(rowOf("echo six").starts_with("|      0 |")) << table;
  EXPECT_TRUE(rowOf("echo five").starts_with("|      2 |")) << table;
}

}  // namespace
}  // namespace tarnwick::e2e
