// Runs of real commands in the seconds model, through bash on Linux and through cmd for the Windows
// programs: what reaches the day's log file, byte for byte except the time, and the fatal stops of a missing
// shell or an unsupported exec mode.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "e2e_support.h"
#include "testing/process_group_testing.h"

namespace tarnwick::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kPrompt = "输入任意键退出\n";
const std::string kShellMissing =
    "请确认当前系统支持 bash 或 cmd 命令的执行环境，并且已添加至环境变量。错误：";
const std::string kUnsupportedExecMode = "只支持定义 bash 或 cmd 命令执行！";

struct Definition {
  std::string cmd;
  std::string crontab = "* * * * * *";
  std::string overlap = "";  // the JSON text of the Overlap member, none when empty
  std::string timeout = "";  // the JSON text of the Timeout member, none when empty
};

// The text as it stands between the quotation marks of a JSON string.
std::string jsonEscaped(std::string_view text) {
  std::string quoted;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted;
}

std::string jsonText(std::string_view text) { return "\"" + jsonEscaped(text) + "\""; }

// The exec mode the runs use: bash on Linux; for the Windows programs the default, cmd.
std::optional<std::string> shellMode() {
  if (windowsBinaries()) return std::nullopt;
  return R"("bash")";
}

// A configuration in the seconds model; `execMode` is the JSON text of app.exec_mode, or none to leave it
// out.
std::string configWith(const std::optional<std::string>& execMode,
                       const std::vector<Definition>& definitions) {
  std::string list;
  for (const Definition& definition : definitions) {
    if (!list.empty()) list += ",";
    list += R"({"Cmd":)" + jsonText(definition.cmd) + R"(,"Crontab":)" + jsonText(definition.crontab);
    if (!definition.overlap.empty()) list += R"(,"Overlap":)" + definition.overlap;
    if (!definition.timeout.empty()) list += R"(,"Timeout":)" + definition.timeout;
    list += "}";
  }
  std::string config = R"({"app":{"model":"s",)";
  if (execMode) config += R"("exec_mode":)" + *execMode + ",";
  return config + R"("crontab_cmd":[)" + list + "]}}";
}

// The records as they must appear, with TIME in place of the time. Texts are given already JSON-encoded.
std::string infoRecord(std::string_view command, std::string_view output) {
  return R"({"level":"info","msg":"执行命令： )" + std::string(command) + " 输出： " + std::string(output) +
         R"(","time":"TIME"})";
}
std::string errorRecord(std::string_view text) {
  return R"({"level":"error","msg":")" + std::string(text) + R"(","time":"TIME"})";
}

bool isDigitAt(std::string_view text, size_t index) { return text[index] >= '0' && text[index] <= '9'; }

// A line with its "YYYY-MM-DD HH:MM:SS" time replaced by TIME; unchanged when it does not end that way.
std::pair<std::string, std::string> splitTime(const std::string& line) {
  constexpr std::string_view kTimeMember = R"(","time":")";
  constexpr size_t kTimeLength = 19;
  const size_t member = line.rfind(kTimeMember);
  if (member == std::string::npos || line.size() != member + kTimeMember.size() + kTimeLength + 2 ||
      !line.ends_with("\"}")) {
    return {line, ""};
  }
  const std::string time = line.substr(member + kTimeMember.size(), kTimeLength);
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u}) {
    if (!isDigitAt(time, i)) return {line, ""};
  }
  return {line.substr(0, member + kTimeMember.size()) + "TIME\"}", time};
}

std::string localDate() {
  const time_t now = time(nullptr);
  tm fields{};
  localtime_r(&now, &fields);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &fields);
  return text;
}

struct Launch {
  std::string config;
  std::vector<std::string> environment;
  std::vector<std::pair<std::string, std::string>> files;   // files to place, executable: name, content
  std::chrono::milliseconds inputDelay = 2200ms;            // long enough for two activation times
  std::function<bool(const ScratchDirectory&)> inputReady;  // when set, enters the line earlier once it holds
  std::chrono::milliseconds timeout = 10000ms;              // the whole run
  bool waitForFatalStop = false;                            // keep standard input open: only a stop ends it
  int endSignal = 0;  // when set, the program is ended by this signal once `inputReady` holds, not by a line
};

Launch launchOf(std::string config) {
  Launch plan;
  plan.config = std::move(config);
  return plan;
}

struct Outcome {
  RunResult result;
  std::vector<std::string> records;  // every log line, time replaced by TIME
  std::vector<std::string> times;    // the time of each record
  bool completeLines = true;         // every log file ends in a line feed
  std::vector<std::string> logFiles;
  std::string dayBefore, dayAfter;
};

Outcome launch(const ScratchDirectory& directory, const Launch& plan) {
  directory.write("config.json", plan.config);
  for (const auto& [name, content] : plan.files) {
    directory.write(name, content);
    std::filesystem::permissions(directory.path() / name, std::filesystem::perms::owner_all);
  }
  RunOptions options;
  options.extraEnvironment = plan.environment;
  if (plan.waitForFatalStop) {
    options.keepInputOpen = true;
    options.timeout = 5000ms;
  } else if (plan.endSignal != 0) {
    options.keepInputOpen = true;
    options.signalToSend = plan.endSignal;
    options.signalReady = [&] { return plan.inputReady(directory); };
    options.timeout = plan.timeout;
  } else {
    options.standardInput = "\n";
    options.inputDelay = plan.inputDelay;
    if (plan.inputReady) options.inputReady = [&] { return plan.inputReady(directory); };
    options.timeout = plan.timeout;
  }
  Outcome outcome;
  outcome.dayBefore = localDate();
  outcome.result = runBinary(tarnwickBinary(), directory.path(), options);
  outcome.dayAfter = localDate();

  const std::filesystem::path logs = directory.path() / "logs";
  if (!std::filesystem::exists(logs)) return outcome;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_symlink() && name.starts_with("tarnwick-")) outcome.logFiles.push_back(name);
  }
  std::sort(outcome.logFiles.begin(), outcome.logFiles.end());
  for (const std::string& name : outcome.logFiles) {
    const std::string content = directory.read("logs/" + name);
    outcome.completeLines = outcome.completeLines && (content.empty() || content.back() == '\n');
    size_t start = 0;
    while (start < content.size()) {
      size_t end = content.find('\n', start);
      if (end == std::string::npos) end = content.size();
      auto [record, time] = splitTime(content.substr(start, end - start));
      outcome.records.push_back(std::move(record));
      outcome.times.push_back(std::move(time));
      start = end + 1;
    }
  }
  return outcome;
}

// Runs each launch in a directory of its own, all at the same time, and checks each outcome.
void launchAll(const std::vector<Launch>& launches,
               const std::function<void(size_t index, const ScratchDirectory&, const Outcome&)>& check) {
  std::vector<std::unique_ptr<ScratchDirectory>> directories;
  std::vector<std::future<Outcome>> outcomes;
  for (const Launch& plan : launches) {
    directories.push_back(std::make_unique<ScratchDirectory>());
    outcomes.push_back(
        std::async(std::launch::async, launch, std::cref(*directories.back()), std::cref(plan)));
  }
  for (size_t i = 0; i < launches.size(); ++i) {
    SCOPED_TRACE(launches[i].config);
    check(i, *directories[i], outcomes[i].get());
  }
}

// What standard error shows of the link to the day's file. Wine reports a symbolic link as made and makes
// none; the program takes that for a system that refuses links, and says so once for the day's file.
std::string linkFailureLines(const std::string& logFile) {
  if (!windowsBinaries()) return "";
  return "failed to rotate: failed to create new symlink: symlink " + logFile + " ./logs/" + logFile +
         "_symlink: Request not supported.\n";
}

// The log holds whole runs of one definition only: the run's records again and again, at least once.
void expectRepeatedRuns(const Outcome& outcome, const std::vector<std::string>& run) {
  EXPECT_EQ(outcome.result.exitStatus, 0);
  EXPECT_TRUE(outcome.completeLines);
  ASSERT_EQ(outcome.logFiles.size(), 1u);
  EXPECT_EQ(outcome.result.standardError, linkFailureLines(outcome.logFiles[0]));
  EXPECT_TRUE(outcome.logFiles[0] == "tarnwick-" + outcome.dayBefore + ".log" ||
              outcome.logFiles[0] == "tarnwick-" + outcome.dayAfter + ".log")
      << outcome.logFiles[0];
  ASSERT_GE(outcome.records.size(), run.size());
  ASSERT_EQ(outcome.records.size() % run.size(), 0u);
  for (size_t i = 0; i < outcome.records.size(); ++i) EXPECT_EQ(outcome.records[i], run[i % run.size()]);
}

// The fatal stop of a run: exit status 2, the message as the first line on standard error, the prompt as
// the last line on standard output, and nothing logged.
void expectFatalStopAtFirstRun(const Outcome& outcome, const std::string& message) {
  EXPECT_FALSE(outcome.result.timedOut);
  EXPECT_EQ(outcome.result.exitStatus, 2);
  EXPECT_TRUE(outcome.result.standardError.starts_with("panic: " + message + "\n"))
      << outcome.result.standardError;
  EXPECT_TRUE(outcome.result.standardOutput.ends_with(kPrompt)) << outcome.result.standardOutput;
  EXPECT_TRUE(outcome.records.empty());
}

TEST(CommandRunsE2E, LogEachOutcomeByteForByte) {
  struct Case {
    std::string cmd;
    std::vector<std::string> run;
  };
  const std::vector<Case> linuxCases = {
      {"echo hi; echo err >&2", {infoRecord("echo hi; echo err \\u003e\\u00262", "hi\\nerr\\n")}},
      {"exit 1", {errorRecord("exit status 1"), infoRecord("exit 1", "")}},
      {"echo out; exit 3", {errorRecord("exit status 3"), infoRecord("echo out; exit 3", "out\\n")}},
      {"kill -s TERM $$", {errorRecord("signal: terminated"), infoRecord("kill -s TERM $$", "")}},
      {"", {infoRecord("", "")}},
      {R"(printf '\377ok\376\r\n')", {infoRecord(R"(printf '\\377ok\\376\\r\\n')", R"(\ufffdok\ufffd\r\n)")}},
      {R"(printf '%s|' "say \"hi\"" 'back\slash' '<a> & b')",
       {infoRecord(R"(printf '%s|' \"say \\\"hi\\\"\" 'back\\slash' '\u003ca\u003e \u0026 b')",
                   R"(say \"hi\"|back\\slash|\u003ca\u003e \u0026 b|)")}},
  };
  // cmd ends its lines with CR LF, and an exit code is a signed 32-bit number (0xC000013A, the code of a
  // program ended by Ctrl+C, is -1073741510).
  const std::vector<Case> windowsCases = {
      {"echo hi& echo err 1>&2",
       {infoRecord("echo hi\\u0026 echo err 1\\u003e\\u00262", "hi\\r\\nerr \\r\\n")}},
      {"exit 1", {errorRecord("exit status 1"), infoRecord("exit 1", "")}},
      {"echo out& exit 3", {errorRecord("exit status 3"), infoRecord("echo out\\u0026 exit 3", "out\\r\\n")}},
      {"exit -1073741510", {errorRecord("exit status -1073741510"), infoRecord("exit -1073741510", "")}},
      // cmd takes the command line as it is, so the backslashes that quote the quotation marks reach it.
      {"echo \"say hi\" back\\slash",
       {infoRecord(R"(echo \"say hi\" back\\slash)", R"(\\\"say hi\\\" back\\slash\r\n)")}},
  };
  const std::vector<Case>& cases = windowsBinaries() ? windowsCases : linuxCases;
  std::vector<Launch> launches;
  for (const auto& c : cases) launches.push_back(launchOf(configWith(shellMode(), {{c.cmd}})));
  launchAll(launches, [&](size_t i, const ScratchDirectory&, const Outcome& outcome) {
    expectRepeatedRuns(outcome, cases[i].run);
  });
}

TEST(CommandRunsE2E, KeepMegabytesOfOutputWhole) {
  constexpr size_t kSize = 3'000'000;
  const std::string cmd = windowsBinaries() ? "type big.txt" : "cat big.txt";
  Launch plan = launchOf(configWith(shellMode(), {{cmd}}));
  plan.files = {{"big.txt", std::string(kSize, 'x')}};
  // cmd under Wine writes it slowly, the more so on a busy machine: the line is entered once the first
  // record is whole.
  plan.inputDelay = 25000ms;
  plan.timeout = 40000ms;
  plan.inputReady = [&](const ScratchDirectory& directory) {
    const std::string name = "logs/tarnwick-" + localDate() + ".log";
    std::error_code error;
    if (std::filesystem::file_size(directory.path() / name, error) <= kSize || error) return false;
    return directory.read(name).ends_with('\n');
  };
  launchAll({plan}, [&](size_t, const ScratchDirectory&, const Outcome& outcome) {
    EXPECT_EQ(outcome.result.exitStatus, 0);
    ASSERT_FALSE(outcome.records.empty());
    const std::string whole = infoRecord(cmd, std::string(kSize, 'x'));
    for (const std::string& record : outcome.records) {
      EXPECT_TRUE(record == whole) << "a record of " << record.size() << " bytes differs";
    }
  });
}

TEST(CommandRunsE2E, AStartFailureIsLoggedAndTheProgramGoesOn) {
  // A shell program file that is not a program cannot be started.
  ScratchDirectory shells;
  const std::string shell = windowsBinaries() ? "cmd.exe" : "bash";
  shells.write(shell, "not a program\n");
  std::filesystem::permissions(shells.path() / shell, std::filesystem::perms::owner_all);
  const std::string file = hostPath(shells.path() / shell);
  Launch plan = launchOf(configWith(shellMode(), {{"echo never"}}));
  plan.environment = {"PATH=" + hostPath(shells.path())};
  launchAll({plan}, [&](size_t, const ScratchDirectory&, const Outcome& outcome) {
    if (!windowsBinaries()) {
      expectRepeatedRuns(
          outcome, {errorRecord("fork/exec " + file + ": Exec format error"), infoRecord("echo never", "")});
      return;
    }
    // The system's own message, in the system's language, follows the program file.
    EXPECT_EQ(outcome.result.exitStatus, 0);
    ASSERT_GE(outcome.records.size(), 2u);
    const std::string start = R"({"level":"error","msg":"fork/exec )" + jsonEscaped(file) + ": ";
    EXPECT_TRUE(outcome.records[0].starts_with(start)) << outcome.records[0];
    EXPECT_EQ(outcome.records[1], infoRecord("echo never", ""));
  });
}

TEST(CommandRunsE2E, RefusedDefinitionsNeverRunAndIdenticalOnesBothRun) {
  const Launch plan =
      launchOf(configWith(shellMode(), {{"echo twin"}, {"echo refused", "61 * * * * *"}, {"echo twin"}}));
  launchAll({plan}, [&](size_t, const ScratchDirectory&, const Outcome& outcome) {
    EXPECT_EQ(outcome.result.exitStatus, 0);
    EXPECT_NE(outcome.result.standardOutput.find("end of range (61) above maximum (59): 61"),
              std::string::npos)
        << outcome.result.standardOutput;
    ASSERT_FALSE(outcome.records.empty());
    std::map<std::string, int> runsPerSecond;
    for (size_t i = 0; i < outcome.records.size(); ++i) {
      EXPECT_EQ(outcome.records[i], infoRecord("echo twin", windowsBinaries() ? "twin\\r\\n" : "twin\\n"));
      ++runsPerSecond[outcome.times[i]];
    }
    // Both entries run at the first activation time (a later one may be cut short by the end).
    EXPECT_EQ(runsPerSecond.begin()->second, 2);
  });
}

// The shell is searched for in PATH: on Windows with each extension of PATHEXT, so a batch file can be it.
TEST(CommandRunsE2E, TheShellIsFoundInPathWithTheExtensionsOfPathExt) {
  ScratchDirectory shells;
  Launch plan = launchOf(configWith(R"("bash")", {{"echo x"}}));
  std::string output;
  if (windowsBinaries()) {
    shells.write("bash.txt", "@echo not this one\r\n");
    shells.write("bash.bat", "@echo batch %*\r\n");
    plan.environment = {"PATH=C:\\nonexistent;" + hostPath(shells.path()) + ";C:\\windows\\system32",
                        "PATHEXT=.TXT2;.BAT;.EXE"};
    output = R"(batch -c \"echo x\"\r\n)";
  } else {
    shells.write("bash", "#!/bin/sh\necho script \"$@\"\n");
    std::filesystem::permissions(shells.path() / "bash", std::filesystem::perms::owner_all);
    plan.environment = {"PATH=/nonexistent:" + shells.path().string() + ":/usr/bin:/bin"};
    output = R"(script -c echo x\n)";
  }
  launchAll({plan}, [&](size_t, const ScratchDirectory&, const Outcome& outcome) {
    expectRepeatedRuns(outcome, {infoRecord("echo x", output)});
  });
}

TEST(CommandRunsE2E, AMissingShellIsAFatalStopAtTheFirstRun) {
  struct Case {
    std::optional<std::string> execMode;
    std::string path;
    std::string shell;
  };
  const std::vector<Case> linuxCases = {
      {R"("bash")", "/nonexistent-directory", "bash"},
      // Without a mode, with null and with "" the shell is cmd, which no Linux PATH holds.
      {std::nullopt, "/usr/bin:/bin", "cmd"},
      {"null", "/usr/bin:/bin", "cmd"},
      {R"("")", "/usr/bin:/bin", "cmd"},
      {R"("cmd")", "/usr/bin:/bin", "cmd"},
  };
  // Windows has no bash of its own, and a PATH without the system folder has no cmd.
  const std::vector<Case> windowsCases = {
      {R"("bash")", "C:\\windows\\system32;C:\\windows", "bash"},
      {std::nullopt, "C:\\nonexistent-directory", "cmd"},
      {R"("")", "C:\\nonexistent-directory", "cmd"},
  };
  const std::vector<Case>& cases = windowsBinaries() ? windowsCases : linuxCases;
  std::vector<Launch> launches;
  for (const auto& c : cases) {
    launches.push_back(launchOf(configWith(c.execMode, {{"echo unreachable"}})));
    launches.back().environment = {"PATH=" + c.path};
    launches.back().waitForFatalStop = true;
  }
  launchAll(launches, [&](size_t i, const ScratchDirectory&, const Outcome& outcome) {
    expectFatalStopAtFirstRun(
        outcome, kShellMissing + "exec: \"" + cases[i].shell + "\": executable file not found in %PATH%");
  });
}

TEST(CommandRunsE2E, AnUnsupportedExecModeIsAFatalStopAtTheFirstRun) {
  std::vector<Launch> launches;
  for (const char* mode :
       {R"("sh")", R"("CMD")", R"("Bash")", R"(" bash")", "5", "true", "[]", R"({"a":1})"}) {
    launches.push_back(launchOf(configWith(mode, {{"echo unreachable"}})));
    launches.back().waitForFatalStop = true;
  }
  launchAll(launches, [&](size_t, const ScratchDirectory&, const Outcome& outcome) {
    expectFatalStopAtFirstRun(outcome, kUnsupportedExecMode);
  });
}

TEST(CommandRunsE2E, AShellPlantedInTheWorkingFolderNeverRuns) {
  Launch plan = launchOf(configWith(shellMode(), {{"echo real"}}));
  if (windowsBinaries()) {
    const std::string planted = "@echo planted >> planted.txt\r\n@echo planted\r\n";
    plan.environment = {"PATH=.;;bin;.\\bin;C:\\windows\\system32;C:\\windows"};
    plan.files = {{"cmd.bat", planted}, {"cmd.cmd", planted}, {"bin/cmd.bat", planted}};
  } else {
    const std::string planted = "#!/bin/sh\necho planted >> planted.txt\necho planted\n";
    plan.environment = {"PATH=.::bin:./bin:/usr/bin:/bin"};
    plan.files = {{"bash", planted}, {"bin/bash", planted}};
  }
  launchAll({plan}, [&](size_t, const ScratchDirectory& directory, const Outcome& outcome) {
    expectRepeatedRuns(outcome, {infoRecord("echo real", windowsBinaries() ? "real\\r\\n" : "real\\n")});
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "planted.txt"));
  });
}

TEST(CommandRunsE2E, ACommandThatOutlivesTheProgramIsAbandoned) {
  const std::string cmd =
      windowsBinaries() ? "echo started>> started.txt& ping -n 4 127.0.0.1 > nul& echo finished> finished.txt"
                        : "echo started >> started.txt; sleep 2.5; echo finished > finished.txt";
  Launch plan = launchOf(configWith(shellMode(), {{cmd}}));
  plan.inputDelay = 1500ms;
  launchAll({plan}, [&](size_t, const ScratchDirectory& directory, const Outcome& outcome) {
    EXPECT_EQ(outcome.result.exitStatus, 0);
    EXPECT_TRUE(std::filesystem::exists(directory.path() / "started.txt"));
    // Under Wine a run's processes hold on to the launcher's own output, so its end shows only after theirs;
    // on Linux the program is seen to end while the command still runs.
    if (!windowsBinaries()) {
      EXPECT_FALSE(std::filesystem::exists(directory.path() / "finished.txt"));  // not waited for
    }
    EXPECT_TRUE(outcome.records.empty());
    // ... and not ended either: it finishes on its own after the program is gone.
    for (int i = 0; i < 80 && !std::filesystem::exists(directory.path() / "finished.txt"); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(std::filesystem::exists(directory.path() / "finished.txt"));
  });
}

// The lines of a file in the working folder, none when it is missing.
std::vector<std::string> fileLines(const ScratchDirectory& directory, const std::string& name) {
  std::vector<std::string> found;
  if (!std::filesystem::exists(directory.path() / name)) return found;
  std::istringstream text(directory.read(name));
  for (std::string line; std::getline(text, line);) found.push_back(line);
  return found;
}

// A run of three seconds due every second: with "Overlap": "skip" its runs follow one another, and each
// activation in between starts nothing and logs one error record; a task without the key overlaps. Each run
// writes "start" and "end" into a file of its task.
TEST(CommandRunsE2E, OverlapSkipKeepsOneRunAtATime) {
  const auto slowRun = [](const std::string& file) {
    return windowsBinaries() ? "echo start>> " + file + "& ping -n 4 127.0.0.1 > nul& echo end>> " + file
                             : "echo start >> " + file + "; sleep 3; echo end >> " + file;
  };
  const std::string skipping = slowRun("skip.txt");
  const std::string overlapping = slowRun("overlap.txt");
  Launch plan = launchOf(
      configWith(shellMode(), {{skipping, "* * * * * *", R"("skip")"}, {overlapping, "* * * * * *"}}));
  // The line comes once the second run of the skipping task has started.
  plan.inputReady = [](const ScratchDirectory& directory) {
    return fileLines(directory, "skip.txt").size() >= 3;
  };
  plan.inputDelay = 20000ms;
  plan.timeout = 40000ms;
  launchAll({plan}, [&](size_t, const ScratchDirectory& directory, const Outcome& outcome) {
    EXPECT_EQ(outcome.result.exitStatus, 0);
    // The record escapes the command's <, > and & as \u003c, \u003e and \u0026.
    std::string encoded;
    for (const char c : jsonEscaped(skipping)) {
      encoded += c == '>' ? "\\u003e" : c == '&' ? "\\u0026" : std::string(1, c);
    }
    const std::string skipRecord = errorRecord("skipped, still running: " + encoded);
    EXPECT_GE(std::count(outcome.records.begin(), outcome.records.end(), skipRecord), 2);
    for (const std::string& record : outcome.records) {
      EXPECT_TRUE(record == skipRecord || record.find("执行命令： ") != std::string::npos) << record;
    }
    // The runs still going when the program ended finish on their own.
    const auto lines = [&](const std::string& file) {
      std::vector<std::string> found;
      std::istringstream text(directory.read(file));
      for (std::string line; std::getline(text, line);)
        found.push_back(line.substr(0, line.find_first_of(" \r")));
      return found;
    };
    for (int i = 0; i < 100 && lines("overlap.txt").size() % 2 != 0; ++i) std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 100 && lines("skip.txt").size() % 2 != 0; ++i) std::this_thread::sleep_for(50ms);
    // A run that starts after the previous one has ended is not skipped: two runs at least, one after the
    // other.
    const std::vector<std::string> skipLines = lines("skip.txt");
    ASSERT_GE(skipLines.size(), 4u);
    for (size_t i = 0; i < skipLines.size(); ++i) EXPECT_EQ(skipLines[i], i % 2 == 0 ? "start" : "end") << i;
    const std::vector<std::string> overlapLines = lines("overlap.txt");
    ASSERT_GE(overlapLines.size(), 2u);
    EXPECT_EQ(overlapLines[1], "start");  // the second run began before the first ended
  });
}

// A command past its Timeout is ended with what it started: the records come about a second after the
// activation, the error naming the limit as written, then the command with the output it wrote before. A
// child it left running in the background is ended too: it would otherwise write a file two seconds later.
TEST(CommandRunsE2E, ATimeoutEndsTheCommandWithEverythingItStarted) {
  const std::string cmd =
      windowsBinaries() ? "echo before& start /b cmd /c ping -n 3 127.0.0.1 ^> nul ^& echo late^> late.txt& "
                          "ping -n 30 127.0.0.1 > nul"
                        : "echo before; (sleep 2; echo late > late.txt) & echo $$ > shell.pid; sleep 30";
  // One run only, two seconds from now.
  const time_t due = time(nullptr) + 2;
  tm fields{};
  gmtime_r(&due, &fields);
  const std::string expression = "TZ=UTC " + std::to_string(fields.tm_sec) + " " +
                                 std::to_string(fields.tm_min) + " " + std::to_string(fields.tm_hour) +
                                 " * * *";
  Launch plan = launchOf(configWith(shellMode(), {{cmd, expression, "", R"("1s")"}}));
  plan.inputDelay = 15000ms;
  plan.timeout = 30000ms;
  plan.inputReady = [](const ScratchDirectory& directory) {
    const std::string name = "logs/tarnwick-" + localDate() + ".log";
    return std::filesystem::exists(directory.path() / name) &&
           directory.read(name).find("执行命令") != std::string::npos;
  };
  launchAll({plan}, [&](size_t, const ScratchDirectory& directory, const Outcome& outcome) {
    EXPECT_EQ(outcome.result.exitStatus, 0);
    ASSERT_EQ(outcome.records.size(), 2u);
    EXPECT_EQ(outcome.records[0], errorRecord("timeout after 1s"));
    EXPECT_NE(outcome.records[1].find(windowsBinaries() ? "输出： before\\r\\n\"" : "输出： before\\n\""),
              std::string::npos)
        << outcome.records[1];
    // The error record comes about a second after the activation, two at the most.
    ASSERT_EQ(outcome.times.size(), 2u);
    const int late = (std::stoi(outcome.times[0].substr(17, 2)) - fields.tm_sec + 60) % 60;
    EXPECT_GE(late, 1);
    EXPECT_LE(late, 2);
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "late.txt"));
    if (!windowsBinaries()) {
      const std::string shell = directory.read("shell.pid");
      EXPECT_FALSE(std::filesystem::exists("/proc/" + shell.substr(0, shell.find('\n'))));
    }
  });
}

// Waits up to three seconds for the group to have no live member; what is left of it.
std::vector<std::string> groupLeftAfterThreeSeconds(pid_t group) {
  std::vector<std::string> left = testing::liveGroupMembers(group);
  for (int i = 0; i < 60 && !left.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    left = testing::liveGroupMembers(group);
  }
  return left;
}

// A record's time, written in UTC, as seconds since the epoch.
double recordSeconds(const std::string& time) {
  tm fields{};
  std::istringstream(time) >> std::get_time(&fields, "%Y-%m-%d %H:%M:%S");
  return static_cast<double>(timegm(&fields));
}

// Commands that try every way out of their Timeout of two seconds, each due every six seconds with
// "Overlap": "skip". Each run writes its start and its shell's number (its group's) first. The first run's
// records come within the limit + 3.5 s of its start, nothing of its group is left, and the next activation
// runs: none is skipped. The second run is still going when the line comes, and is ended with the program.
TEST(CommandRunsE2E, ATimeLimitHoldsWhateverTheCommandDoes) {
  if (windowsBinaries()) GTEST_SKIP() << "process groups and SIGTERM are POSIX matters";
  struct Case {
    std::string script;
    std::string timeout;
    bool timesOut;
  };
  const std::vector<Case> cases = {
      {"exec >/dev/null 2>&1; trap '' TERM; sleep 25", R"("2s")", true},
      {"(trap '' TERM; exec sleep 25) & wait", R"("2s")", true},
      {"(trap '' TERM; exec sleep 25 >/dev/null 2>&1) & wait", R"("2s")", true},
      {"while :; do echo flood; done", R"("2s")", true},
      {"sleep 1.5; echo done", R"("2s")", false},
      {"echo done", R"("2562047h47m16s")", false},
      {"echo done", R"("100000h")", false},
  };
  std::vector<Launch> launches;
  for (const Case& c : cases) {
    const std::string cmd = "echo $EPOCHREALTIME $$ >> runs.txt; " + c.script;
    Launch plan = launchOf(configWith(shellMode(), {{cmd, "@every 6s", R"("skip")", c.timeout}}));
    plan.environment = {"TZ=UTC"};
    plan.inputDelay = 30000ms;
    plan.timeout = 45000ms;
    plan.inputReady = [](const ScratchDirectory& directory) {
      return fileLines(directory, "runs.txt").size() >= 2;
    };
    launches.push_back(plan);
  }
  launchAll(launches, [&](size_t index, const ScratchDirectory& directory, const Outcome& outcome) {
    const Case& c = cases[index];
    EXPECT_EQ(outcome.result.exitStatus, 0);
    const std::vector<std::string> runs = fileLines(directory, "runs.txt");
    ASSERT_GE(runs.size(), 2u);
    const double firstStart = std::stod(runs[0]);
    const pid_t firstGroup = static_cast<pid_t>(std::stol(runs[0].substr(runs[0].find(' ') + 1)));
    const pid_t secondGroup = static_cast<pid_t>(std::stol(runs[1].substr(runs[1].find(' ') + 1)));

    ASSERT_GE(outcome.records.size(), c.timesOut ? 2u : 1u);
    size_t info = 0;
    if (c.timesOut) {
      EXPECT_EQ(outcome.records[0], errorRecord("timeout after 2s"));
      info = 1;
    }
    EXPECT_TRUE(outcome.records[info].starts_with(R"({"level":"info","msg":"执行命令： echo $EPOCHREALTIME)"))
        << outcome.records[info].substr(0, 200);
    EXPECT_LT(recordSeconds(outcome.times[info]), firstStart + 5.5);
    for (const std::string& record : outcome.records) EXPECT_EQ(record.find("skipped"), std::string::npos);
    EXPECT_EQ(testing::liveGroupMembers(firstGroup), std::vector<std::string>{});
    EXPECT_EQ(groupLeftAfterThreeSeconds(secondGroup), std::vector<std::string>{});
  });
}

// However the program ends, a run with a Timeout that is still going is ended with it (SIGTERM, then SIGKILL
// two seconds later: this one ignores SIGTERM), and leaves no records, like every run the end abandons; a
// run without a Timeout is left running.
TEST(CommandRunsE2E, RunsWithATimeoutEndWithTheProgram) {
  if (windowsBinaries()) GTEST_SKIP() << "process groups and signals are POSIX matters";
  const std::string timed = "echo $$ > timed.txt; trap '' TERM; sleep 30";
  const std::string untimed = "echo $$ > untimed.txt; sleep 30";
  // How the program is ended: by a line, or by a signal (0 for the line); SIGABRT stands for a crash, which
  // the sanitizers, unlike a SIGSEGV, leave to the program.
  const std::vector<int> ends = {0, SIGTERM, SIGHUP, SIGINT, SIGABRT};
  std::vector<Launch> launches;
  for (const int end : ends) {
    Launch plan = launchOf(configWith(shellMode(), {{timed, "* * * * * *", R"("skip")", R"("1h")"},
                                                    {untimed, "* * * * * *", R"("skip")"}}));
    plan.inputDelay = 15000ms;
    plan.timeout = 30000ms;
    plan.endSignal = end;
    plan.inputReady = [](const ScratchDirectory& directory) {
      return !fileLines(directory, "timed.txt").empty() && !fileLines(directory, "untimed.txt").empty();
    };
    launches.push_back(plan);
  }
  launchAll(launches, [&](size_t index, const ScratchDirectory& directory, const Outcome& outcome) {
    SCOPED_TRACE(ends[index]);
    EXPECT_FALSE(outcome.result.timedOut);
    const int expectedStatus = ends[index] == 0 ? 0 : ends[index] == SIGABRT ? 128 + SIGABRT : 2;
    EXPECT_EQ(outcome.result.exitStatus, expectedStatus);
    const pid_t timedGroup = static_cast<pid_t>(std::stol(fileLines(directory, "timed.txt")[0]));
    const pid_t untimedShell = static_cast<pid_t>(std::stol(fileLines(directory, "untimed.txt")[0]));
    EXPECT_EQ(groupLeftAfterThreeSeconds(timedGroup), std::vector<std::string>{});
    EXPECT_TRUE(testing::processIsLive(untimedShell));
    for (const std::string& record : outcome.records)
      EXPECT_NE(record.find("skipped"), std::string::npos) << record;
  });
}

// The start of a process's command line, its arguments each ended by a NUL; empty once it has gone.
std::string commandLineStart(const std::filesystem::path& process) {
  const int fd = open((process / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char text[256];
  const ssize_t count = read(fd, text, sizeof text);
  close(fd);
  return std::string(text, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
}

// The processes whose command line is "sleep SECONDS", by their numbers.
std::vector<pid_t> sleepsFor(const std::string& seconds) {
  const std::string wanted = std::string("sleep") + '\0' + seconds + '\0';
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (commandLineStart(entry.path()) == wanted) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// The few instants after an activation, while its runs are being started, are no escape from the end either:
// SIGTERM comes 0 to 40 ms after the first of 150 runs with a Timeout has started, each a `sleep` with a
// length of this test's own by which /proc shows what is left once the program has gone. Each try that
// leaves some is told with how many, and they are ended.
TEST(CommandRunsE2E, NoRunWithATimeoutOutlivesAnEndWhileRunsStart) {
  if (windowsBinaries()) GTEST_SKIP() << "process groups and signals are POSIX matters";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kTries = 25;  // each try takes several times as long under a sanitizer
#else
  constexpr int kTries = 100;
#endif
  const std::string seconds = "7777." + std::to_string(getpid());
  const std::vector<Definition> definitions(150, {"sleep " + seconds, "* * * * * *", R"("skip")", R"("1h")"});
  const ScratchDirectory directory;
  directory.write("config.json", configWith(shellMode(), definitions));
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const std::chrono::milliseconds delay{attempt * 13 % 41};
    RunOptions options;
    options.keepInputOpen = true;
    options.signalToSend = SIGTERM;
    options.signalReady = [&] {
      if (sleepsFor(seconds).empty()) return false;
      std::this_thread::sleep_for(delay);
      return true;
    };
    options.timeout = 20000ms;
    const RunResult result = runBinary(tarnwickBinary(), directory.path(), options);
    EXPECT_EQ(result.exitStatus, 2) << "try " << attempt;
    const std::vector<pid_t> left = sleepsFor(seconds);
    EXPECT_EQ(left.size(), 0u) << "try " << attempt << ", SIGTERM " << delay.count()
                               << " ms after the first start";
    // Gone before the next try, which would take one for its own start.
    for (const pid_t process : left) kill(process, SIGKILL);
    for (int i = 0; i < 100 && !sleepsFor(seconds).empty(); ++i) std::this_thread::sleep_for(10ms);
  }
}

// On Windows a run with a Timeout runs in a job that ends with the program; one without goes on. Each run
// writes a file as it starts and another one five seconds later, unless it has been ended by then.
TEST(CommandRunsE2E, RunsWithATimeoutEndWithTheWindowsProgram) {
  if (!windowsBinaries()) GTEST_SKIP() << "the Linux programs end process groups, checked above";
  const auto slowRun = [](const std::string& name) {
    return "echo started> " + name + ".txt& ping -n 6 127.0.0.1 > nul& echo late> " + name + "-late.txt";
  };
  Launch plan = launchOf(configWith(shellMode(), {{slowRun("timed"), "* * * * * *", R"("skip")", R"("1h")"},
                                                  {slowRun("untimed"), "* * * * * *", R"("skip")"}}));
  plan.inputDelay = 15000ms;
  plan.timeout = 30000ms;
  plan.inputReady = [](const ScratchDirectory& directory) {
    return std::filesystem::exists(directory.path() / "timed.txt") &&
           std::filesystem::exists(directory.path() / "untimed.txt");
  };
  launchAll({plan}, [&](size_t, const ScratchDirectory& directory, const Outcome& outcome) {
    EXPECT_EQ(outcome.result.exitStatus, 0);
    for (int i = 0; i < 200 && !std::filesystem::exists(directory.path() / "untimed-late.txt"); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(std::filesystem::exists(directory.path() / "untimed-late.txt"));
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "timed-late.txt"));
  });
}

}  // namespace
}  // namespace tarnwick::e2e
