// One tarnwick per folder: a second one started in a folder where one runs, console or service, stops at
// once with the first one's process id, before it shows, logs or runs anything; the lock dies with the
// process that holds it, and with nothing that process started.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "testing/process_group_testing.h"

namespace tarnwick::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kStartupMessage = "程序已启动，请不要关闭终端\n";
const std::string kPrompt = "输入任意键退出\n";

// An hourly task: the table shows one row, and nothing runs while the test looks.
const std::string kHourlyConfig = R"({"app":{"crontab_cmd":[{"Cmd":"echo hourly","Crontab":"@hourly"}]}})";
const std::string kHourlyTable =
    ".--------.---------.-------------.----------.\n"
    "| 任务ID | 表达式  |  执行命令   | 错误信息 |\n"
    "+--------+---------+-------------+----------+\n"
    "|      1 | @hourly | echo hourly |   nil    |\n"
    "'--------'---------'-------------'----------'\n";

// The process id on the lock file's first line, once that line is whole.
std::optional<std::string> lockHolder(const ScratchDirectory& folder) {
  const std::string content = folder.read("tarnwick.lock");
  const std::size_t lineEnd = content.find('\n');
  if (lineEnd == std::string::npos || lineEnd == 0) return std::nullopt;
  return content.substr(0, lineEnd);
}

// The folder as the program names it: the system's own name of its working folder.
std::string folderName(const ScratchDirectory& folder) {
  return hostPath(std::filesystem::canonical(folder.path()));
}

std::string refusal(const ScratchDirectory& folder, const std::string& holder) {
  return "another tarnwick is running in " + folderName(folder) + " (process " + holder + ")";
}

// A start that shows its table and then reads a line, which is there at once.
RunResult startAndEnd(const ScratchDirectory& folder) {
  RunOptions options;
  options.standardInput = "\n";
  options.timeout = 60s;
  return runBinary(tarnwickBinary(), folder.path(), options);
}

// A start while another tarnwick holds the folder; standard input stays open, as at a console.
RunResult startBeside(const ScratchDirectory& folder, std::vector<std::string> arguments = {}) {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.keepInputOpen = true;
  options.timeout = 60s;
  return runBinary(tarnwickBinary(), folder.path(), options);
}

// A service's standard output is its journal: the refusal's record alone goes there.
void expectRefused(const RunResult& result, const std::string& message, bool service = false) {
  EXPECT_EQ(result.exitStatus, 2) << result.standardError;
  if (service) {
    EXPECT_TRUE(result.standardOutput.starts_with(R"(<3>{"level":"error","msg":")" + message + "\""))
        << result.standardOutput;
    EXPECT_EQ(std::count(result.standardOutput.begin(), result.standardOutput.end(), '\n'), 1) << "no table";
  } else {
    EXPECT_EQ(result.standardOutput, "") << "no table";
  }
  EXPECT_TRUE(result.standardError.starts_with("panic: " + message + "\n"))
      << result.standardError << "expected: " << message;
}

// While the first one waits for its line, a second tarnwick in its folder is refused and changes nothing;
// tarnwick-calendar checks the folder's configuration all the same. The first one goes on as ever, the lock
// file stays, and once the first has ended the folder is free again.
TEST(InstanceLockE2E, ASecondConsoleTarnwickIsRefusedBeforeItsTable) {
  const ScratchDirectory folder;
  folder.write("config.json", kHourlyConfig);
  std::optional<std::string> holder;
  std::string lockContent;
  RunResult second;
  RunResult calendar;
  RunOptions options;
  options.standardInput = "\n";
  options.inputDelay = 30s;  // at the latest: the line comes as soon as the second start has been tried
  options.inputReady = [&] {
    holder = lockHolder(folder);
    if (!holder) return false;
    lockContent = folder.read("tarnwick.lock");
    second = startBeside(folder);
    RunOptions check;
    check.arguments = {"--config", "config.json", "--count", "1"};
    check.timeout = 60s;
    calendar = runBinary(calendarBinary(), folder.path(), check);
    return true;
  };
  options.timeout = 120s;
  const RunResult first = runBinary(tarnwickBinary(), folder.path(), options);

  ASSERT_TRUE(holder.has_value()) << "no lock file while the first ran";
  expectRefused(second, refusal(folder, *holder));
  EXPECT_TRUE(calendar.standardOutput.starts_with("model: ")) << calendar.standardError;
  EXPECT_EQ(first.exitStatus, 0) << first.standardError;
  EXPECT_EQ(first.standardOutput, kStartupMessage + kHourlyTable + kPrompt);
  EXPECT_EQ(first.standardError, "");
  EXPECT_TRUE(lockContent.find("\nstarted ") != std::string::npos) << lockContent;
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "logs")) << "nothing was logged";

  const RunResult third = startAndEnd(folder);
  EXPECT_EQ(third.exitStatus, 0) << third.standardError;
  EXPECT_EQ(third.standardOutput, kStartupMessage + kHourlyTable + kPrompt);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "tarnwick.lock"));
}

// A tarnwick killed with SIGKILL cannot clean up: the system releases its lock, and the next start right
// after it succeeds.
TEST(InstanceLockE2E, AStartRightAfterAKillSucceeds) {
  const ScratchDirectory folder;
  folder.write("config.json", kHourlyConfig);
  std::optional<std::string> holder;
  RunResult second;
  RunOptions options;
  options.keepInputOpen = true;
  options.signalToSend = SIGKILL;
  options.signalReady = [&] {
    holder = lockHolder(folder);
    if (!holder) return false;
    second = startBeside(folder);
    return true;
  };
  options.timeout = 60s;
  const RunResult first = runBinary(tarnwickBinary(), folder.path(), options);
  ASSERT_TRUE(holder.has_value()) << "no lock file while the first ran";
  EXPECT_EQ(first.exitStatus, 128 + SIGKILL);
  expectRefused(second, refusal(folder, *holder));

  const RunResult next = startAndEnd(folder);
  EXPECT_EQ(next.exitStatus, 0) << next.standardError;
  EXPECT_EQ(next.standardOutput, kStartupMessage + kHourlyTable + kPrompt);
}

// A command that outlives a killed tarnwick, in a process group of its own, does not hold the lock: the
// next start succeeds while it still runs.
TEST(InstanceLockE2E, ACommandThatOutlivesAKilledTarnwickDoesNotBlockTheNextStart) {
  if (windowsBinaries()) {
    GTEST_SKIP() << "the command is a bash one, and whether it still runs is read from Linux's /proc";
  }
  const ScratchDirectory folder;
  folder.write("config.json",
               R"({"app":{"model":"s","exec_mode":"bash","crontab_cmd":[)"
               R"({"Cmd":"echo $$ >> commands.txt; exec sleep 30","Crontab":"* * * * * *"}]}})");
  const auto commands = [&] {
    std::vector<pid_t> found;
    std::istringstream lines(folder.read("commands.txt"));
    for (std::string line; std::getline(lines, line);) found.push_back(std::stoi(line));
    return found;
  };
  std::optional<std::string> holder;
  RunResult second;
  RunOptions options;
  options.keepInputOpen = true;
  options.signalToSend = SIGKILL;
  options.signalReady = [&] {
    holder = lockHolder(folder);
    if (!holder || commands().empty()) return false;
    second = startBeside(folder);
    return true;
  };
  options.timeout = 60s;
  const RunResult first = runBinary(tarnwickBinary(), folder.path(), options);
  ASSERT_TRUE(holder.has_value()) << "no lock file while the first ran";
  EXPECT_EQ(first.exitStatus, 128 + SIGKILL);
  expectRefused(second, refusal(folder, *holder));

  const std::vector<pid_t> left = commands();
  ASSERT_FALSE(left.empty());
  EXPECT_TRUE(testing::processIsLive(left.front())) << "the command ended with tarnwick";
  // Nothing to run this time, so that no new command starts.
  folder.write("config.json", "{}");
  const RunResult next = startAndEnd(folder);
  EXPECT_EQ(next.exitStatus, 0) << next.standardError;
  EXPECT_TRUE(next.standardOutput.starts_with(kStartupMessage)) << next.standardOutput;
  for (const pid_t command : left) kill(command, SIGKILL);
}

std::string errorRecord(const std::string& message) { return R"({"level":"error","msg":")" + message + "\""; }

// The log's lines with their time left out.
std::vector<std::string> records(const ScratchDirectory& folder) {
  std::vector<std::string> lines;
  std::istringstream text(logText(folder));
  for (std::string line; std::getline(text, line);) lines.push_back(line.substr(0, line.rfind(R"(,"time")")));
  return lines;
}

// While a service runs in its folder, a second service there stops with its error record in the log, and a
// console tarnwick started there stops too; the service runs on and stops as ever.
TEST(InstanceLockE2E, ASecondServiceOrAConsoleTarnwickInTheServicesFolderIsRefused) {
  if (windowsBinaries()) GTEST_SKIP() << "the Windows service is started by the service control manager";
  const ScratchDirectory folder;
  folder.write("config.json", R"({"app":{"model":"s","exec_mode":"bash","crontab_cmd":[)"
                              R"({"Cmd":"echo ran","Crontab":"* * * * * *"}]}})");
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
  const std::string path = folder.path().string();
  std::optional<std::string> holder;
  RunResult secondService;
  RunResult console;
  RunOptions options;
  options.arguments = {"--service", path};
  options.signalToSend = SIGTERM;
  options.signalReady = [&] {
    holder = lockHolder(folder);
    if (!holder || logText(folder).find("service started") == std::string::npos) return false;
    secondService = startBeside(folder, {"--service", path});
    console = startBeside(folder);
    return true;
  };
  options.timeout = 60s;
  const RunResult first = runBinary(tarnwickBinary(), folder.path(), options);
  ASSERT_TRUE(holder.has_value()) << "no lock file while the service ran";
  EXPECT_EQ(first.exitStatus, 0) << first.standardError;
  const std::string message = "another tarnwick is running in " + path + " (process " + *holder + ")";
  expectRefused(secondService, message, true);
  expectRefused(console, refusal(folder, *holder));

  const std::vector<std::string> lines = records(folder);
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const std::string& line) { return line.find("service started") != std::string::npos; }),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), errorRecord(message)), 1) << logText(folder);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), R"({"level":"info","msg":"service stopped")");
}

// On Windows the service control manager starts the service: a console tarnwick started in an installed
// service's folder is refused, and the service runs on until it is removed.
TEST(InstanceLockE2E, WindowsAConsoleTarnwickInAServicesFolderIsRefused) {
  if (!windowsBinaries()) GTEST_SKIP() << "the service control manager is Windows'";
  const ScratchDirectory folder;
  folder.write("config.json",
               R"({"app":{"model":"s","crontab_cmd":[{"Cmd":"echo ran","Crontab":"* * * * * *"}]}})");
  const std::string name = "tarnwick_lock_e2e_" + std::to_string(getpid());
  RunOptions install;
  install.arguments = {"--install-service", name};
  install.timeout = 60s;
  const RunResult installed = runBinary(tarnwickBinary(), folder.path(), install);
  ASSERT_EQ(installed.exitStatus, 0) << installed.standardOutput << installed.standardError;
  const auto giveUp = std::chrono::steady_clock::now() + 20s;
  std::optional<std::string> holder = lockHolder(folder);
  while (!holder && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(100ms);
    holder = lockHolder(folder);
  }
  ASSERT_TRUE(holder.has_value()) << "no lock file while the service ran";
  // Under Wine, a console tarnwick's fatal stop may end the service, which its manager then starts again as
  // another process: the refusal names the holder before or after that.
  const RunResult console = startBeside(folder);
  const std::optional<std::string> holderAfter = lockHolder(folder);
  ASSERT_TRUE(holderAfter.has_value());
  const std::string named =
      console.standardError.starts_with("panic: " + refusal(folder, *holderAfter) + "\n") ? *holderAfter
                                                                                          : *holder;
  expectRefused(console, refusal(folder, named));
  std::cerr << "DEBUG lock now: " << folder.read("tarnwick.lock") << "\nDEBUG log: " << logText(folder)
            << "\n";

  RunOptions uninstall;
  uninstall.arguments = {"--uninstall-service", name};
  uninstall.timeout = 60s;
  const RunResult removed = runBinary(tarnwickBinary(), folder.path(), uninstall);
  EXPECT_EQ(removed.exitStatus, 0) << removed.standardError;
  EXPECT_NE(logText(folder).find(R"({"level":"info","msg":"service stopped")"), std::string::npos)
      << logText(folder);
}

}  // namespace
}  // namespace tarnwick::e2e
