// tarnwick-calendar --config, seen from outside: the report on a configuration file (model, exec mode and
// shell, task table, next times of each task), its exit statuses, and that it leaves the folder as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace tarnwick::e2e {
namespace {

const std::string kFrom = "2025-01-01 00:00:00";  // a Wednesday
const std::string kUnsupported = R"(; unsupported: only "", "cmd" and "bash" are accepted)";

// Every entry under the folder with the content of each file ("/" for a directory).
std::map<std::string, std::string> snapshot(const ScratchDirectory& directory) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path())) {
    const std::string name = std::filesystem::relative(entry.path(), directory.path()).string();
    entries[name] = entry.is_directory() ? "/" : directory.read(name);
  }
  return entries;
}

struct Check {
  std::string config;                         // the content of config.json
  std::vector<std::string> arguments = {};    // after "--config config.json --from FROM"
  std::vector<std::string> environment = {};  // beside TZ
  std::string zone = "UTC";
};

// Checks config.json in a folder of its own, from kFrom in the zone. Whatever the outcome, the folder is
// left exactly as it was: the file is only read, no log is started and no command runs.
RunResult check(const Check& c) {
  ScratchDirectory directory;
  directory.write("config.json", c.config);
  const auto before = snapshot(directory);
  RunOptions options;
  options.arguments = {"--config", "config.json", "--from", kFrom};
  options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
  options.extraEnvironment = c.environment;
  options.extraEnvironment.push_back("TZ=" + c.zone);
  RunResult result = runBinary(calendarBinary(), directory.path(), options);
  EXPECT_EQ(snapshot(directory), before) << c.config;
  EXPECT_FALSE(result.timedOut);
  return result;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The report with its exec mode line (the second) replaced by EXEC, which the tests check on its own.
std::string withoutExecLine(const std::string& report) {
  const std::size_t first = report.find('\n');
  const std::size_t second = report.find('\n', first + 1);
  if (first == std::string::npos || second == std::string::npos) return report;
  return report.substr(0, first + 1) + "EXEC" + report.substr(second);
}

std::string execLine(const std::string& report) {
  const std::vector<std::string> lines = linesOf(report);
  return lines.size() > 1 ? lines[1] : "";
}

// The found shell's line. On Windows the system's cmd, wherever Wine keeps it.
void expectFoundCmd(const std::string& line, const std::string& mode) {
  const std::string start = "exec mode: " + mode + "; shell: cmd /c; program: ";
  std::string lower = line;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_TRUE(line.starts_with(start) && lower.ends_with("\\cmd.exe")) << line;
}

// The lines of the first task table in a program's output.
std::string tableOf(const std::string& output) {
  std::string table;
  bool inside = false;
  for (const std::string& line : linesOf(output)) {
    inside = inside || line.starts_with(".--");
    if (inside) table += line + "\n";
    if (inside && line.starts_with("'--")) break;
  }
  return table;
}

TEST(ConfigCheckE2E, AGoodConfigurationGivesTheThreeSectionsAndStatusZero) {
  // Keys in any case, as tarnwick reads them; the commands would leave a file if anything ran them.
  const std::string mode = windowsBinaries() ? R"("cmd")" : R"("bash")";
  Check good{R"({"APP": {"Exec_Mode": )" + mode + R"(, "crontab_cmd": [
      {"Cmd": "echo ran > ran.txt", "Crontab": "0 9 * * mon-fri"},
      {"cmd": "echo 清理日志 > ran.txt", "CRONTAB": "@every 90m"}]}})"};
  ScratchDirectory shells;
  if (!windowsBinaries()) {
    // The program file is the one the search finds in PATH, in PATH's order.
    shells.write("bash", "#!/bin/sh\n");
    std::filesystem::permissions(shells.path() / "bash", std::filesystem::perms::owner_all);
    good.environment = {"PATH=/nonexistent:" + shells.path().string() + ":/usr/bin:/bin"};
  }
  const RunResult result = check(good);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(withoutExecLine(result.standardOutput),
            "model: standard (5 fields)\n"
            "EXEC\n"
            "\n"
            ".--------.-----------------.-------------------------.----------.\n"
            "| 任务ID |     表达式      |        执行命令         | 错误信息 |\n"
            "+--------+-----------------+-------------------------+----------+\n"
            "|      1 | 0 9 * * mon-fri |   echo ran > ran.txt    |   nil    |\n"
            "|      2 |   @every 90m    | echo 清理日志 > ran.txt |   nil    |\n"
            "'--------'-----------------'-------------------------'----------'\n"
            "\n"
            "task 1: \"0 9 * * mon-fri\"\n"
            "2025-01-01 09:00:00 +0000\n"
            "2025-01-02 09:00:00 +0000\n"
            "2025-01-03 09:00:00 +0000\n"
            "\n"
            "task 2: \"@every 90m\"\n"
            "2025-01-01 01:30:00 +0000\n"
            "2025-01-01 03:00:00 +0000\n"
            "2025-01-01 04:30:00 +0000\n");
  if (windowsBinaries()) {
    expectFoundCmd(execLine(result.standardOutput), R"("cmd")");
  } else {
    EXPECT_EQ(execLine(result.standardOutput),
              R"(exec mode: "bash"; shell: bash -c; program: )" + shells.path().string() + "/bash");
  }
}

TEST(ConfigCheckE2E, ARefusedExpressionGetsIdZeroAndItsMessageAndStatusOne) {
  const std::string mode = windowsBinaries() ? R"("")" : R"("bash")";
  const RunResult result = check({R"({"app": {"exec_mode": )" + mode + R"(, "crontab_cmd": [
      {"Cmd": "first", "Crontab": "*/15 * * * *"},
      {"Cmd": "refused", "Crontab": "60 * * * *"},
      "not an object",
      {"Cmd": "second", "Crontab": "@daily"}]}})",
                                  {"--count", "1"}});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardError, "");
  // The IDs follow the definitions; refused ones take no number and list no times.
  EXPECT_EQ(withoutExecLine(result.standardOutput),
            "model: standard (5 fields)\n"
            "EXEC\n"
            "\n"
            ".--------.--------------.----------.------------------------------------------.\n"
            "| 任务ID |    表达式    | 执行命令 |                 错误信息                 |\n"
            "+--------+--------------+----------+------------------------------------------+\n"
            "|      1 | */15 * * * * |  first   |                   nil                    |\n"
            "|      0 |  60 * * * *  | refused  | end of range (60) above maximum (59): 60 |\n"
            "|      0 |              |          |            empty spec string             |\n"
            "|      2 |    @daily    |  second  |                   nil                    |\n"
            "'--------'--------------'----------'------------------------------------------'\n"
            "\n"
            "task 1: \"*/15 * * * *\"\n"
            "2025-01-01 00:15:00 +0000\n"
            "\n"
            "task 2: \"@daily\"\n"
            "2025-01-02 00:00:00 +0000\n");
}

// A task's run controls show beside its expression; a refused value refuses the task as tarnwick does.
TEST(ConfigCheckE2E, RunControlsShowBesideTheTaskAndBadValuesAreRefused) {
  const std::string mode = windowsBinaries() ? R"("")" : R"("bash")";
  const RunResult result = check({R"({"app": {"exec_mode": )" + mode + R"(, "crontab_cmd": [
      {"Cmd": "one", "Crontab": "@daily", "Overlap": "skip", "Timeout": "10m"},
      {"Cmd": "two", "Crontab": "@daily", "overlap": "allow", "timeout": ""},
      {"Cmd": "five", "Crontab": "@daily", "TIMEOUT": "0s"},
      {"Cmd": "six", "Crontab": "@daily", "Timeout": 90},
      {"Cmd": "three", "Crontab": "@daily", "Overlap": "never"},
      {"Cmd": "four", "Crontab": "@daily", "OVERLAP": 1}]}})",
                                  {"--count", "1"}});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(withoutExecLine(result.standardOutput),
            "model: standard (5 fields)\n"
            "EXEC\n"
            "\n"
            ".--------.--------.----------.------------------------------------------------------------------"
            "------.\n"
            "| 任务ID | 表达式 | 执行命令 |                                错误信息                          "
            "      |\n"
            "+--------+--------+----------+------------------------------------------------------------------"
            "------+\n"
            "|      1 | @daily |   one    |                                  nil                             "
            "      |\n"
            "|      2 | @daily |   two    |                                  nil                             "
            "      |\n"
            "|      0 | @daily |   five   |       invalid Timeout \"0s\": expected a duration longer than "
            "zero       |\n"
            "|      0 | @daily |   six    | invalid Timeout a number: expected a duration such as \"90s\" or "
            "\"1h30m\" |\n"
            "|      0 | @daily |  three   |          invalid Overlap \"never\": expected \"allow\" or "
            "\"skip\"           |\n"
            "|      0 | @daily |   four   |          invalid Overlap a number: expected \"allow\" or "
            "\"skip\"          |\n"
            "'--------'--------'----------'------------------------------------------------------------------"
            "------'\n"
            "\n"
            "task 1: \"@daily\" (timeout 10m, overlap skip)\n"
            "2025-01-02 00:00:00 +0000\n"
            "\n"
            "task 2: \"@daily\"\n"
            "2025-01-02 00:00:00 +0000\n");
}

TEST(ConfigCheckE2E, AnExecModeThatWouldStopTarnwickGivesStatusOne) {
  struct Case {
    std::optional<std::string> execMode;  // JSON text, or none to leave it out
    std::string path;                     // PATH, or empty to keep the program's own
    std::string line;
  };
  const std::string cmdMissing =
      R"(; shell: cmd /c; error: exec: "cmd": executable file not found in %PATH%)";
  const std::string bashMissing =
      R"(; shell: bash -c; error: exec: "bash": executable file not found in %PATH%)";
  const std::vector<Case> linuxCases = {
      {R"("powershell")", "", R"(exec mode: "powershell")" + kUnsupported},
      {R"(" bash")", "", R"(exec mode: " bash")" + kUnsupported},
      // The mode is printed quoted, DEL and backslashes escaped as in JSON.
      {R"("ba\u007fsh")", "", R"(exec mode: "ba\u007fsh")" + kUnsupported},
      {R"("C:\\bash")", "", R"(exec mode: "C:\\bash")" + kUnsupported},
      {"5", "", "exec mode: a number" + kUnsupported},
      {"[\"bash\"]", "", "exec mode: a list" + kUnsupported},
      // Without a mode, with null and with "" the shell is cmd, which no Linux PATH holds.
      {std::nullopt, "/usr/bin:/bin", "exec mode: not set" + cmdMissing},
      {"null", "/usr/bin:/bin", "exec mode: not set" + cmdMissing},
      {R"("")", "/usr/bin:/bin", R"(exec mode: "")" + cmdMissing},
      {R"("bash")", "/nonexistent-directory", R"(exec mode: "bash")" + bashMissing},
  };
  // Windows has no bash of its own, and a PATH without the system folder has no cmd.
  const std::vector<Case> windowsCases = {
      {R"("powershell")", "", R"(exec mode: "powershell")" + kUnsupported},
      {R"("ba\u007fsh")", "", R"(exec mode: "ba\u007fsh")" + kUnsupported},
      {R"("C:\\bash")", "", R"(exec mode: "C:\\bash")" + kUnsupported},
      {R"("bash")", "", R"(exec mode: "bash")" + bashMissing},
      {std::nullopt, "C:\\nonexistent-directory", "exec mode: not set" + cmdMissing},
  };
  for (const Case& c : windowsBinaries() ? windowsCases : linuxCases) {
    std::string config = R"({"app": {)";
    if (c.execMode) config += R"("exec_mode": )" + *c.execMode + ", ";
    config += R"("crontab_cmd": [{"Cmd": "x", "Crontab": "@hourly"}]}})";
    Check run{config, {"--count", "1"}};
    if (!c.path.empty()) run.environment = {"PATH=" + c.path};
    const RunResult result = check(run);
    EXPECT_EQ(result.exitStatus, 1) << config;
    EXPECT_EQ(execLine(result.standardOutput), c.line);
    // The rest of the report is printed all the same.
    EXPECT_TRUE(result.standardOutput.ends_with("\ntask 1: \"@hourly\"\n2025-01-01 01:00:00 +0000\n"))
        << result.standardOutput;
  }
}

TEST(ConfigCheckE2E, WithoutAModeTheShellIsCmd) {
  const RunResult result = check({R"({"app": {"crontab_cmd": []}})"});
  if (windowsBinaries()) {
    EXPECT_EQ(result.exitStatus, 0);
    expectFoundCmd(execLine(result.standardOutput), "not set");
  } else {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(
        execLine(result.standardOutput),
        R"(exec mode: not set; shell: cmd /c; error: exec: "cmd": executable file not found in %PATH%)");
  }
  // No definitions: the table's header alone, and no task section.
  EXPECT_TRUE(
      result.standardOutput.ends_with("\n.--------.--------.----------.----------.\n"
                                      "| 任务ID | 表达式 | 执行命令 | 错误信息 |\n"
                                      "+--------+--------+----------+----------+\n"
                                      "'--------'--------'----------'----------'\n"))
      << result.standardOutput;
}

TEST(ConfigCheckE2E, TheSecondsModelAndZonePrefixesAreTarnwicks) {
  const std::string mode = windowsBinaries() ? R"("cmd")" : R"("bash")";
  // The local zone is Shanghai (+0800); one task is searched in Tokyo (+0900) and shown in local time.
  const RunResult result = check({R"({"app": {"model": "s", "exec_mode": )" + mode + R"(, "crontab_cmd": [
      {"Cmd": "a", "Crontab": "*/20 * * * * *"},
      {"Cmd": "b", "Crontab": "CRON_TZ=Asia/Tokyo 0 30 9 * * *"},
      {"Cmd": "c", "Crontab": "0 9 * * *"}]}})",
                                  {"--count", "2"},
                                  {},
                                  "Asia/Shanghai"});
  EXPECT_EQ(result.exitStatus, 1);  // five fields are refused in the seconds model
  EXPECT_EQ(withoutExecLine(result.standardOutput),
            "model: seconds (6 fields)\n"
            "EXEC\n"
            "\n"
            ".--------.---------------------------------.----------.-----------------------------------------"
            "--------.\n"
            "| 任务ID |             表达式              | 执行命令 |                    错误信息             "
            "        |\n"
            "+--------+---------------------------------+----------+-----------------------------------------"
            "--------+\n"
            "|      1 |         */20 * * * * *          |    a     |                       nil               "
            "        |\n"
            "|      2 | CRON_TZ=Asia/Tokyo 0 30 9 * * * |    b     |                       nil               "
            "        |\n"
            "|      0 |            0 9 * * *            |    c     | expected exactly 6 fields, found 5: [0 "
            "9 * * *] |\n"
            "'--------'---------------------------------'----------'-----------------------------------------"
            "--------'\n"
            "\n"
            "task 1: \"*/20 * * * * *\"\n"
            "2025-01-01 00:00:20 +0800\n"
            "2025-01-01 00:00:40 +0800\n"
            "\n"
            "task 2: \"CRON_TZ=Asia/Tokyo 0 30 9 * * *\"\n"
            "2025-01-01 08:30:00 +0800\n"
            "2025-01-02 08:30:00 +0800\n");
}

TEST(ConfigCheckE2E, AScheduleWithoutFurtherTimesSaysSo) {
  // 30 February never comes: tarnwick accepts the expression, but the task would never run.
  const std::string config = R"({"app": {"crontab_cmd": [{"Cmd": "x", "Crontab": "0 0 30 2 *"}]}})";
  EXPECT_TRUE(
      check({config}).standardOutput.ends_with("\ntask 1: \"0 0 30 2 *\"\n(no further activation time)\n"));
  EXPECT_TRUE(check({config, {"--count", "0"}}).standardOutput.ends_with("'\n\ntask 1: \"0 0 30 2 *\"\n"));
}

TEST(ConfigCheckE2E, TheTableIsTheOneTarnwickPrints) {
  // One definition each, so that tarnwick's concurrent registration cannot change the order. The
  // expression never fires, so tarnwick runs nothing before standard input ends it.
  struct Case {
    std::string definition;
    std::string eastAsian;
  };
  const Case cases[] = {
      {R"({"Cmd": "echo ±2°", "Crontab": "0 0 30 2 *"})", "1"},
      {R"({"Cmd": "echo ±2°", "Crontab": "0 0 30 2 *"})", "0"},
      {R"({"Cmd": "backup.bat\n  --full ", "Crontab": " 0 0 30 2 * "})", "0"},
      {R"({"Cmd": "dir", "Crontab": "bad expr"})", "1"},
  };
  for (const Case& c : cases) {
    const std::string config = R"({"app": {"crontab_cmd": [)" + c.definition + "]}}";
    SCOPED_TRACE(config + " TARNWICK_EAST_ASIAN=" + c.eastAsian);
    ScratchDirectory directory;
    directory.write("config.json", config);
    RunOptions options;
    options.extraEnvironment = {"TARNWICK_EAST_ASIAN=" + c.eastAsian};
    const RunResult tarnwick = runBinary(tarnwickBinary(), directory.path(), options);
    ASSERT_EQ(tarnwick.exitStatus, 0) << tarnwick.standardError;

    const RunResult checked = check({config, {}, {"TARNWICK_EAST_ASIAN=" + c.eastAsian}});
    EXPECT_FALSE(tableOf(checked.standardOutput).empty());
    EXPECT_EQ(tableOf(checked.standardOutput), tableOf(tarnwick.standardOutput));
  }
}

TEST(ConfigCheckE2E, AFileThatCannotBeReadGivesTheReadersErrorAndStatusTwo) {
  struct Case {
    std::string content;
    std::string error;  // after "tarnwick-calendar: config.json: "
  };
  const Case cases[] = {
      {R"({"app": {"model": "s", "crontab_cmd": [{"Cmd": "a", "Crontab": "* * * * * *"})",
       "json: unexpected end of input in a list at offset 77"},
      {"", "json: unexpected end of input, expecting a value at offset 0"},
      {"\xEF\xBB\xBF{}", "json: unexpected character, expecting a value at offset 0"},
      {"app:\n  model: s\n", "json: unexpected character, expecting a value at offset 0"},
      {"{\"app\": {}} // comment", "json: unexpected data after the value at offset 12"},
      {"{\"n\": 1e400}", "json: number beyond the range of a 64-bit float at offset 11"},
      {"[{\"app\": {}}]", "the top value is a list, not an object"},
      {"\"config\"", "the top value is a text, not an object"},
  };
  for (const Case& c : cases) {
    const RunResult result = check({c.content});
    EXPECT_EQ(result.exitStatus, 2) << c.content;
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "tarnwick-calendar: config.json: " + c.error + "\n");
  }

  // A name that is missing or a folder: the file system's error, which names it. A folder opens and then
  // fails to read, on both platforms.
  ScratchDirectory directory;
  std::filesystem::create_directory(directory.path() / "folder.json");
  const std::pair<std::string, std::string> unreadable[] = {
      {"missing.json", "open missing.json: "},
      {"folder.json", "read folder.json: "},
  };
  for (const auto& [name, start] : unreadable) {
    RunOptions options;
    options.arguments = {"--config", name};
    const RunResult result = runBinary(calendarBinary(), directory.path(), options);
    EXPECT_EQ(result.exitStatus, 2) << name;
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_TRUE(result.standardError.starts_with("tarnwick-calendar: " + start) &&
                linesOf(result.standardError).size() == 1 && result.standardError.ends_with("\n"))
        << result.standardError;
    if (!windowsBinaries() && name == "missing.json") {
      EXPECT_EQ(result.standardError, "tarnwick-calendar: open missing.json: No such file or directory\n");
    }
  }
  EXPECT_FALSE(std::filesystem::exists(directory.path() / "logs"));
}

TEST(ConfigCheckE2E, HelpListsBothModesAndTheExitStatuses) {
  ScratchDirectory directory;
  RunOptions options;
  options.arguments = {"--help"};
  const RunResult result = runBinary(calendarBinary(), directory.path(), options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  for (const char* part : {"tarnwick-calendar [--seconds] [--from FROM] [--count N] EXPRESSION\n",
                           "tarnwick-calendar --config FILE [--from FROM] [--count N]\n", "--config FILE",
                           "--seconds", "--from FROM", "--count N", "--help", "--version", "exit status:\n",
                           "\n  0  ", "\n  1  ", "\n  2  "}) {
    EXPECT_NE(result.standardOutput.find(part), std::string::npos) << part;
  }
}

// The version alone, whatever else is given but --help.
TEST(ConfigCheckE2E, VersionShowsTheProjectsVersion) {
  ScratchDirectory directory;
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--version"},
                                                    {"--config", "missing.json", "--version"},
                                                    {"--bogus", "--version"}}) {
    RunOptions options;
    options.arguments = arguments;
    const RunResult result = runBinary(calendarBinary(), directory.path(), options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.standardOutput, "tarnwick-calendar " TARNWICK_VERSION "\n");
  }
}

// The reload key gets a line of its own after the exec mode's, only when the configuration sets it; a bad
// value is named there and does not make the check fail, as it does not stop tarnwick.
TEST(ConfigCheckE2E, TheReloadKeyShowsItsEffect) {
  const struct {
    const char* value;
    std::string line;  // the third line
  } cases[] = {
      {"true", "reload: on change"},
      {R"("FALSE")", "reload: off"},
      {R"("sometimes")",
       R"(reload: invalid app.reload "sometimes": expected true or false; the configuration is read once)"},
      {nullptr, ""},
  };
  const std::string mode = windowsBinaries() ? R"("cmd")" : R"("bash")";
  for (const auto& c : cases) {
    const std::string reload = c.value == nullptr ? "" : std::string(R"("reload": )") + c.value + ", ";
    const RunResult result = check({R"({"app": {)" + reload + R"("exec_mode": )" + mode + "}}"});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    const std::vector<std::string> lines = linesOf(result.standardOutput);
    ASSERT_GT(lines.size(), 2u) << result.standardOutput;
    EXPECT_EQ(lines[2], c.line);
  }
}

// A task's folder, environment and failure command show beside it, the environment as a count of names
// alone; the configuration's failure command has a line of its own. Bad values refuse the task.
TEST(ConfigCheckE2E, FolderEnvironmentAndFailureCommandShow) {
  const std::string mode = windowsBinaries() ? R"("cmd")" : R"("bash")";
  const RunResult result = check({R"({"app": {"on_failure": "notify all", "exec_mode": )" + mode +
                                      R"(, "crontab_cmd": [
      {"Cmd": "one", "Crontab": "@daily", "Dir": ".", "Env": {"TOKEN": "s3cret", "LANG": "C"}, "OnFailure": "notify one"},
      {"Cmd": "two", "Crontab": "@daily", "env": {"TOKEN": 5}},
      {"Cmd": "three", "Crontab": "@daily", "DIR": "no such folder"}]}})",
                                  {"--count", "1"}});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardError, "");
  const std::vector<std::string> lines = linesOf(result.standardOutput);
  ASSERT_GT(lines.size(), 2u) << result.standardOutput;
  EXPECT_EQ(lines[2], "on failure: notify all");
  EXPECT_NE(result.standardOutput.find(R"(invalid Env "TOKEN": expected a text value, not a number)"),
            std::string::npos)
      << result.standardOutput;
  EXPECT_NE(result.standardOutput.find(R"(invalid Dir "no such folder": )"), std::string::npos);
  EXPECT_EQ(result.standardOutput.find("s3cret"), std::string::npos);
  const std::string heading = R"(task 1: "@daily" (dir )";
  const std::size_t at = result.standardOutput.find(heading);
  ASSERT_NE(at, std::string::npos) << result.standardOutput;
  const std::string line = result.standardOutput.substr(at, result.standardOutput.find('\n', at) - at);
  EXPECT_TRUE(line.ends_with(", env 2 names, on failure: notify one)")) << line;
  // The working folder, written out in full.
  EXPECT_EQ(line.find("."), std::string::npos) << line;
}

// Keys tarnwick does not know, a task without a command and a configuration without tasks are named in lines
// of their own before the table, the nearest known key beside a misspelt one; they change no exit status.
TEST(ConfigCheckE2E, UnknownKeysAndMissingCommandsAreWarnedAbout) {
  const std::string mode = windowsBinaries() ? R"("cmd")" : R"("bash")";
  const RunResult result = check({R"({"_note": "comments are fine", "app": {"exec_mode": )" + mode +
                                      R"(, "crontab_cmd": [
      {"Cmd": "one", "Crontab": "@daily"},
      {"Command": "two", "Crontab": "@daily"},
      {"Cmd": "three", "Crontab": "@daily", "Timout": "2s"}]}})",
                                  {"--count", "0"}});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  const std::vector<std::string> lines = linesOf(result.standardOutput);
  ASSERT_GT(lines.size(), 7u) << result.standardOutput;
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 8),
            (std::vector<std::string>{
                "",
                R"(warning: unknown key "Command" in task 2)",
                "warning: task 2 has an empty command",
                R"(warning: unknown key "Timout" in task 3; did you mean "Timeout"?)",
                "",
                ".--------.--------.----------.----------.",
            }))
      << result.standardOutput;

  // No tasks fails nothing either: the check's status stays what the exec mode makes it.
  const RunResult misspelt = check({R"({"app": {"exec_mode": )" + mode + R"(, "crontab_cmds": []}})"});
  EXPECT_EQ(misspelt.exitStatus, 0) << misspelt.standardOutput;
  EXPECT_NE(misspelt.standardOutput.find("\nwarning: unknown key \"crontab_cmds\" in app; did you mean "
                                         "\"crontab_cmd\"?\nwarning: no tasks: app.crontab_cmd is missing, "
                                         "empty or not a list\n"),
            std::string::npos)
      << misspelt.standardOutput;
}

// tarnwick runs in the folder that holds its configuration: a relative Dir is checked from there, not from
// where the check is made.
TEST(ConfigCheckE2E, ARelativeDirStartsFromTheConfigurationsFolder) {
  ScratchDirectory directory;
  directory.write("site/config.json",
                  R"({"app": {"crontab_cmd": [{"Cmd": "x", "Crontab": "@daily", "Dir": "sub"}]}})");
  std::filesystem::create_directory(directory.path() / "site" / "sub");
  RunOptions options;
  options.arguments = {"--config", "site/config.json", "--count", "0"};
  const RunResult result = runBinary(calendarBinary(), directory.path(), options);
  EXPECT_NE(result.standardOutput.find("(dir " + hostPath(directory.path() / "site" / "sub") + ")\n"),
            std::string::npos)
      << result.standardOutput;
}

}  // namespace
}  // namespace tarnwick::e2e
