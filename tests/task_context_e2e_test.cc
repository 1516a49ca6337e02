// A task's folder, its environment and the command run after its failures, seen from outside: tarnwick runs
// tasks every second in the seconds model, the commands leave files behind, and the log and the table show
// the rest.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace tarnwick::e2e {
namespace {

using namespace std::chrono_literals;

// The text between the quotation marks of a JSON string.
std::string jsonText(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A configuration in the seconds model whose tasks are the JSON objects given, with `app` members added.
std::string configuration(const std::vector<std::string>& tasks, const std::string& appMembers = "") {
  std::string list;
  for (const std::string& task : tasks) list += (list.empty() ? "" : ",") + task;
  const std::string mode = windowsBinaries() ? "cmd" : "bash";
  return R"({"app": {"model": "s", "exec_mode": ")" + mode + "\"," + appMembers + R"("crontab_cmd": [)" +
         list + "]}}";
}

// A task due every second; `members` are further members of its object, written as JSON.
std::string task(const std::string& command, const std::string& members = "") {
  return R"({"Cmd": )" + jsonText(command) + R"(, "Crontab": "* * * * * *")" + members + "}";
}

bool fileHas(const std::filesystem::path& path, const std::string& text) {
  std::error_code error;
  return std::filesystem::exists(path, error) && testing::readWholeFile(path).find(text) != std::string::npos;
}

// Runs tarnwick in the folder until `done` holds (asked every few milliseconds; the line is entered then),
// or for at most `most`.
RunResult runUntil(const ScratchDirectory& folder, const std::function<bool()>& done,
                   std::chrono::milliseconds most = 20000ms) {
  RunOptions options;
  options.standardInput = "\n";
  options.inputDelay = most;
  options.inputReady = done;
  options.timeout = most + 15000ms;
  return runBinary(tarnwickBinary(), folder.path(), options);
}

// What a command writes of its current folder, one line, as the program under test names it.
std::string folderLine(const std::filesystem::path& folder) { return hostPath(folder); }

TEST(TaskContextE2E, DirIsWhereTheCommandRunsAndMustExist) {
  const ScratchDirectory folder;
  const ScratchDirectory elsewhere;
  std::filesystem::create_directory(folder.path() / "sub");
  const std::string writeFolder = windowsBinaries() ? "cd> here.txt" : "pwd > here.txt";
  std::vector<std::string> tasks = {
      task(writeFolder, R"(, "Dir": "sub")"),
      task(writeFolder, R"(, "dir": )" + jsonText(hostPath(elsewhere.path()))),
      task("echo never", R"(, "Dir": "missing")"),
      task("echo never", R"(, "Dir": 7)"),
  };
  // cmd changes the drive too: a folder on C:, where Wine keeps its prefix, from a working folder on Z:.
  std::filesystem::path otherDrive;
  if (windowsBinaries()) {
    const char* prefix = std::getenv("WINEPREFIX");
    const std::filesystem::path driveC =
        std::filesystem::path(prefix != nullptr ? prefix : std::string(std::getenv("HOME")) + "/.wine") /
        "drive_c";
    otherDrive = driveC / ("tarnwick-dir-" + std::to_string(getpid()));
    std::filesystem::create_directories(otherDrive);
    tasks.push_back(task(writeFolder, R"(, "Dir": )" + jsonText("C:\\" + otherDrive.filename().string())));
  }
  folder.write("config.json", configuration(tasks));
  const auto allWritten = [&] {
    return fileHas(folder.path() / "sub" / "here.txt", "\n") &&
           fileHas(elsewhere.path() / "here.txt", "\n") &&
           (otherDrive.empty() || fileHas(otherDrive / "here.txt", "\n"));
  };
  const RunResult result = runUntil(folder, allWritten);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const std::string lineEnd = windowsBinaries() ? "\r\n" : "\n";
  EXPECT_EQ(folder.read("sub/here.txt"), folderLine(folder.path() / "sub") + lineEnd);
  EXPECT_EQ(elsewhere.read("here.txt"), folderLine(elsewhere.path()) + lineEnd);
  if (!otherDrive.empty()) {
    EXPECT_EQ(testing::readWholeFile(otherDrive / "here.txt"),
              "C:\\" + otherDrive.filename().string() + lineEnd);
    std::filesystem::remove_all(otherDrive);
  }
  // Refused with ID 0 and the reason in the table; nothing of them runs.
  EXPECT_NE(result.standardOutput.find(R"(invalid Dir "missing": )"), std::string::npos)
      << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("invalid Dir a number: expected the text of a folder"),
            std::string::npos);
  for (const std::string& message : logMessages(folder)) EXPECT_EQ(message.find("never"), std::string::npos);
}

// The environment is tarnwick's own with the task's names set on top: a new name, and PATH extended by a
// folder whose program the command then finds. On Windows a name in another case is the same name.
TEST(TaskContextE2E, EnvAddsAndOverridesNames) {
  const ScratchDirectory folder;
  const char* path = std::getenv("PATH");
  std::string command;
  std::string env;
  if (windowsBinaries()) {
    folder.write("bin/greet.cmd", "@echo greetings from the tool\r\n");
    command = "greet& echo %GREETING%> env.txt& path>> env.txt";
    env = R"({"GREETING": "hello there", "path": )" +
          jsonText(hostPath(folder.path() / "bin") + ";C:\\windows\\system32;C:\\windows") + "}";
  } else {
    folder.write("bin/greet", "#!/bin/sh\necho greetings from the tool\n");
    std::filesystem::permissions(folder.path() / "bin" / "greet", std::filesystem::perms::owner_all);
    command = R"(greet; echo "$GREETING" > env.txt)";
    env = R"({"GREETING": "hello there", "PATH": )" +
          jsonText((folder.path() / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")) + "}";
  }
  folder.write("config.json",
               configuration({task(command, R"(, "Env": )" + env), task("echo never", R"(, "Env": {"A": 1})"),
                              task("echo never", R"(, "Env": {"A=B": "x"})")}));
  // The record of the run comes once the command has ended, after it wrote the file.
  const RunResult result = runUntil(folder, [&] {
    return fileHas(folder.path() / "env.txt", "hello there") &&
           logText(folder).find("greetings from the tool") != std::string::npos;
  });
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const std::vector<std::string> told = logMessages(folder);
  ASSERT_FALSE(told.empty());
  EXPECT_NE(told[0].find("输出： greetings from the tool"), std::string::npos) << told[0];
  if (windowsBinaries()) {
    // One PATH only, the task's.
    EXPECT_EQ(folder.read("env.txt"), "hello there\r\nPATH=" + hostPath(folder.path() / "bin") +
                                          ";C:\\windows\\system32;C:\\windows\r\n");
  } else {
    EXPECT_EQ(folder.read("env.txt"), "hello there\n");
  }
  EXPECT_NE(result.standardOutput.find(R"(invalid Env "A": expected a text value, not a number)"),
            std::string::npos)
      << result.standardOutput;
  EXPECT_NE(result.standardOutput.find(R"(invalid Env name "A=B": )"), std::string::npos);
}

// The facts a failure command finds, one "NAME=value" line each.
std::map<std::string, std::string> factsIn(const std::string& text) {
  std::map<std::string, std::string> facts;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) facts[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return facts;
}

// After exit 3, after a time-out and after a start that failed (its folder gone), the failure command runs
// with the facts; never after a success, and its own failure runs nothing more. A task's own command comes
// before the configuration's. Each writes what it found to a file of its own and then renames it, so that
// the test never reads one half-written.
TEST(TaskContextE2E, OnFailureRunsAfterFailuresWithTheirFacts) {
  if (windowsBinaries()) GTEST_SKIP() << "the Windows case follows";
  const ScratchDirectory folder;
  std::filesystem::create_directory(folder.path() / "doomed");
  folder.write(
      "config.json",
      configuration(
          {
              task("echo partial; exit 3",
                   R"(, "OnFailure": "env | grep ^TARNWICK_ | sort > exit.$$ && mv exit.$$ exit.txt")"),
              task("sleep 5", R"(, "Timeout": "1s", "Overlap": "skip")"),
              task("echo fine", R"(, "OnFailure": "touch succeeded.txt")"),
              task("exit 4", R"(, "OnFailure": "echo failing; exit 5")"),
              task("true", R"(, "Dir": "doomed", "OnFailure": "pwd > gone.$$ && mv gone.$$ gone.txt")"),
          },
          R"("on_failure": "echo \"$TARNWICK_ERROR\" > timeout.$$ && mv timeout.$$ timeout.txt",)"));
  bool removed = false;
  const auto done = [&] {
    // The folder goes once a run has been made in it.
    if (!removed && fileHas(folder.path() / "timeout.txt", "timeout")) {
      std::filesystem::remove_all(folder.path() / "doomed");
      removed = true;
    }
    const std::string log = logText(folder);
    return removed && fileHas(folder.path() / "gone.txt", "/") &&
           fileHas(folder.path() / "exit.txt", "TIME") &&
           log.find(R"("msg":"exit status 5")") != std::string::npos &&
           log.find(R"("msg":"chdir )") != std::string::npos;
  };
  const RunResult result = runUntil(folder, done);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;

  const auto facts = factsIn(folder.read("exit.txt"));
  EXPECT_EQ(facts.at("TARNWICK_TASK_ID"), "1");
  EXPECT_EQ(facts.at("TARNWICK_TASK_COMMAND"), "echo partial; exit 3");
  EXPECT_EQ(facts.at("TARNWICK_TASK_SCHEDULE"), "* * * * * *");
  EXPECT_EQ(facts.at("TARNWICK_ERROR"), "exit status 3");
  EXPECT_EQ(facts.at("TARNWICK_OUTPUT"), "partial");  // its line feed ends the line
  // The time of the failure's record.
  EXPECT_NE(logText(folder).find(R"("msg":"exit status 3","time":")" + facts.at("TARNWICK_TIME") + "\""),
            std::string::npos)
      << facts.at("TARNWICK_TIME");

  EXPECT_EQ(folder.read("timeout.txt"), "timeout after 1s\n");
  EXPECT_EQ(folder.read("gone.txt"), folder.path().string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "succeeded.txt"));
  std::size_t failures = 0;
  std::size_t failuresOfTheFailureCommand = 0;
  std::size_t missingFolder = 0;
  for (const std::string& message : logMessages(folder)) {
    failures += message == "exit status 4" ? 1 : 0;
    failuresOfTheFailureCommand += message == "exit status 5" ? 1 : 0;
    missingFolder += message.starts_with("chdir " + (folder.path() / "doomed").string() + ": ") ? 1 : 0;
  }
  EXPECT_GE(failures, 1u);
  // Each failure of "exit 4" ran its failure command once, which failed and ran nothing more; the last may
  // still have been going at the end.
  EXPECT_GE(failuresOfTheFailureCommand + 1, failures);
  EXPECT_LE(failuresOfTheFailureCommand, failures);
  EXPECT_GE(missingFolder, 1u);
}

// A failure command knows the task's name, empty for a task without one; a name an earlier task has
// refuses the later task, which the table shows.
TEST(TaskContextE2E, AFailureCommandKnowsTheTasksName) {
  if (windowsBinaries()) GTEST_SKIP() << "the environment is the same code on both systems";
  const ScratchDirectory folder;
  const std::string tell = R"(, "OnFailure": "echo \"[$TARNWICK_TASK_NAME]\" > $0.$$ && mv $0.$$ )";
  folder.write("config.json",
               configuration({task("exit 1", R"(, "Name": "nightly-db.dump")" + tell + R"(named.txt")"),
                              task("exit 2", tell + R"(unnamed.txt")"),
                              task("echo never", R"(, "Name": "nightly-db.dump")")}));
  const RunResult result = runUntil(folder, [&] {
    return fileHas(folder.path() / "named.txt", "]") && fileHas(folder.path() / "unnamed.txt", "]");
  });
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(folder.read("named.txt"), "[nightly-db.dump]\n");
  EXPECT_EQ(folder.read("unnamed.txt"), "[]\n");
  EXPECT_NE(result.standardOutput.find(R"(invalid Name "nightly-db.dump": an earlier task has that name)"),
            std::string::npos)
      << result.standardOutput;
}

// With app.log_details, each record of a run says which task it is of: its error, its output (with the
// seconds the command took) and its skip.
TEST(TaskContextE2E, LogDetailsSayWhichTaskEachRecordIsOf) {
  if (windowsBinaries()) GTEST_SKIP() << "the records are the same code on both systems";
  const ScratchDirectory folder;
  folder.write("config.json", configuration({task("echo out; exit 3", R"(, "Name": "db")"),
                                             task("sleep 1.5", R"(, "Overlap": "skip")")},
                                            R"("log_details": true,)"));
  const RunResult result = runUntil(folder, [&] {
    const std::string log = logText(folder);
    return log.find("skipped, still running") != std::string::npos &&
           log.find("sleep 1.5 输出") != std::string::npos && log.find("exit status 3") != std::string::npos;
  });
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const std::string time = R"("time":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")";
  const std::regex expected[] = {
      std::regex(R"(\{"cmd":"echo out; exit 3","level":"error","msg":"exit status 3","name":"db",)"
                 R"("schedule":"\* \* \* \* \* \*","task":1,)" +
                 time + "\\}"),
      std::regex(R"(\{"level":"info","msg":"执行命令： echo out; exit 3 输出： out\\n","name":"db",)"
                 R"("schedule":"\* \* \* \* \* \*","task":1,)" +
                 time + R"(,"took":\d+\.\d{3}\})"),
      std::regex(R"(\{"level":"error","msg":"skipped, still running: sleep 1\.5",)"
                 R"("schedule":"\* \* \* \* \* \*","task":2,)" +
                 time + "\\}"),
      std::regex(R"(\{"level":"info","msg":"执行命令： sleep 1\.5 输出： ",)"
                 R"("schedule":"\* \* \* \* \* \*","task":2,)" +
                 time + R"(,"took":(1\.[5-9]\d\d|[2-9]\.\d{3})\})"),
  };
  std::vector<bool> seen(std::size(expected), false);
  std::istringstream lines(logText(folder));
  for (std::string line; std::getline(lines, line);) {
    bool matched = false;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      if (std::regex_match(line, expected[i])) seen[i] = matched = true;
    }
    EXPECT_TRUE(matched) << line;
  }
  EXPECT_EQ(seen, std::vector<bool>(std::size(expected), true));
}

// A command that takes SIGTERM at its limit and exits 0 has still run out of time: the run is a failure, told
// as such, and its failure command follows.
TEST(TaskContextE2E, ATimeOutEndedWithStatusZeroIsStillAFailure) {
  if (windowsBinaries()) GTEST_SKIP() << "SIGTERM is a POSIX matter";
  const ScratchDirectory folder;
  folder.write("config.json",
               configuration({task(
                   "trap 'exit 0' TERM; sleep 30 & wait",
                   R"(, "Timeout": "1s", "Overlap": "skip", )"
                   R"("OnFailure": "echo \"$TARNWICK_ERROR\" > failed.$$ && mv failed.$$ failed.txt")")}));
  const RunResult result = runUntil(folder, [&] { return fileHas(folder.path() / "failed.txt", "\n"); });
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(folder.read("failed.txt"), "timeout after 1s\n");
  // The activations while the run went on were skipped; the run's own records come first of the rest.
  std::vector<std::string> told;
  for (std::string& message : logMessages(folder)) {
    if (!message.starts_with("skipped, still running: ")) told.push_back(std::move(message));
  }
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told[0], "timeout after 1s");
  EXPECT_TRUE(told[1].starts_with("执行命令： trap ")) << told[1];
}

TEST(TaskContextE2E, WindowsOnFailureTellsTheError) {
  if (!windowsBinaries()) GTEST_SKIP() << "the Windows programs alone";
  const ScratchDirectory folder;
  folder.write(
      "config.json",
      configuration({task(
          "echo partial& exit 3",
          R"(, "OnFailure": "echo %TARNWICK_TASK_ID% %TARNWICK_ERROR%> facts.tmp& move /y facts.tmp facts.txt > nul")")}));
  const RunResult result =
      runUntil(folder, [&] { return fileHas(folder.path() / "facts.txt", "exit status 3"); });
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(folder.read("facts.txt"), "1 exit status 3\r\n");
}

// A folder may be named anything, even with the words of a shell that cannot be found: its loss fails the
// run like any other folder's, and tarnwick goes on.
TEST(TaskContextE2E, AFoldersNameIsNotAMissingShell) {
  if (windowsBinaries()) GTEST_SKIP() << "the folder is removed while a command of Wine's may still hold it";
  const ScratchDirectory folder;
  const std::filesystem::path doomed = folder.path() / "executable file not found";
  std::filesystem::create_directory(doomed);
  folder.write("config.json",
               configuration({task("true", R"(, "Dir": "executable file not found")"), task("echo alive")}));
  bool removed = false;
  const auto done = [&] {
    const std::string log = logText(folder);
    if (!removed && log.find("执行命令： true") != std::string::npos) {
      std::filesystem::remove_all(doomed);
      removed = true;
    }
    // The other task still runs after the first one's failure.
    const std::size_t failure = log.find(R"("msg":"chdir )");
    return removed && failure != std::string::npos && log.rfind("echo alive") > failure;
  };
  const RunResult result = runUntil(folder, done);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");
  bool failed = false;
  for (const std::string& message : logMessages(folder)) {
    failed = failed || message == "chdir " + doomed.string() + ": No such file or directory";
  }
  EXPECT_TRUE(failed) << logText(folder);
}

// A failure command of a task without a time limit has ten minutes: one of fifteen seconds runs to its end.
TEST(TaskContextE2E, AFailureCommandWithoutATaskLimitRunsItsCourse) {
  if (windowsBinaries()) GTEST_SKIP() << "the limit is the same code on both systems";
  const ScratchDirectory folder;
  folder.write(
      "config.json",
      configuration({task("exit 1", R"(, "Overlap": "skip", "OnFailure": "sleep 15; touch done.txt")")}));
  const RunResult result = runUntil(
      folder, [&] { return std::filesystem::exists(folder.path() / "done.txt"); }, 30000ms);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "done.txt"));
  EXPECT_EQ(logText(folder).find("timeout after"), std::string::npos) << logText(folder);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// While a failure command runs, tarnwick holds no copy of the failed run's output, which may be huge: only
// the end that the command is told of. (Under the sanitizers freed memory is held back on purpose.)
TEST(TaskContextE2E, AFailureCommandRunsWithoutTheWholeOutputHeld) {
  if (windowsBinaries()) GTEST_SKIP() << "the memory is read from Linux's /proc";
  const ScratchDirectory folder;
  constexpr int kOutputMegabytes = 64;
  folder.write(
      "config.json",
      configuration({task(
          "head -c " + std::to_string(kOutputMegabytes) + "000000 /dev/zero | tr '\\0' x; exit 1",
          R"(, "Overlap": "skip", )"
          R"("OnFailure": "[ -e rss.txt ] || { grep VmRSS /proc/$PPID/status > rss.$$ && mv rss.$$ rss.txt; }")")}));
  const RunResult result = runUntil(
      folder, [&] { return std::filesystem::exists(folder.path() / "rss.txt"); }, 30000ms);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  std::istringstream line(folder.read("rss.txt"));
  std::string name;
  long kibibytes = 0;
  line >> name >> kibibytes;
  EXPECT_EQ(name, "VmRSS:");
  EXPECT_LT(kibibytes, kOutputMegabytes * 1000 / 2) << folder.read("rss.txt");
}
#endif

}  // namespace
}  // namespace tarnwick::e2e
