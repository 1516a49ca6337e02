// The service mode and the other options of tarnwick's command line, on Linux: the service runs in the
// foreground under its manager, which stops it with a signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "testing/process_group_testing.h"

namespace tarnwick::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kConfig =
    R"({"app":{"model":"s","exec_mode":"bash","crontab_cmd":[)"
    R"({"Cmd":"echo ran","Crontab":"* * * * * *"},{"Cmd":"echo never","Crontab":"61 * * * * *"}]}})";

// The log's lines with their time left out.
std::vector<std::string> records(const ScratchDirectory& folder) {
  std::vector<std::string> lines;
  std::istringstream text(folder.read("logs/tarnwick.log"));
  for (std::string line; std::getline(text, line);) lines.push_back(line.substr(0, line.rfind(R"(,"time")")));
  return lines;
}

std::string info(const std::string& message) { return R"({"level":"info","msg":")" + message + "\""; }
std::string error(const std::string& message) { return R"({"level":"error","msg":")" + message + "\""; }

// Started elsewhere with its standard input at its end, the service takes FOLDER as its working folder, runs
// its tasks until SIGTERM, and then stops within three seconds with status 0, the log complete.
TEST(ServiceE2E, RunsTheFoldersTasksUntilAskedToStop) {
  if (windowsBinaries()) GTEST_SKIP() << "the Windows service is started by the service control manager";
  const ScratchDirectory folder;
  const ScratchDirectory elsewhere;
  folder.write("config.json", kConfig);
  std::optional<Clock::time_point> signalled;
  RunOptions options;
  options.arguments = {"--service", folder.path().string()};
  options.signalToSend = SIGTERM;
  options.signalReady = [&] {
    if (records(folder).size() < 3) return false;  // the start, the refusal and a run
    signalled = Clock::now();
    return true;
  };
  options.timeout = 15000ms;
  const RunResult result = runBinary(tarnwickBinary(), elsewhere.path(), options);
  ASSERT_TRUE(signalled.has_value()) << result.standardError;
  EXPECT_LT(Clock::now() - *signalled, 3s);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(result.standardOutput.starts_with("程序已启动，请不要关闭终端\n")) << result.standardOutput;
  EXPECT_EQ(result.standardOutput.find("输入任意键退出"), std::string::npos);  // nothing is read
  const std::vector<std::string> lines = records(folder);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            info("service started in " + folder.path().string() + ": 1 tasks registered, 1 refused"));
  EXPECT_EQ(lines[1], error(R"(refused \"61 * * * * *\": end of range (61) above maximum (59): 61)"));
  for (std::size_t i = 2; i + 1 < lines.size(); ++i)
    EXPECT_EQ(lines[i], info("执行命令： echo ran 输出： ran\\n"));
  EXPECT_EQ(lines.back(), info("service stopped"));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

// The service's stop ends a run with a Timeout that is still going, as the end of a console program does:
// once the service has exited, nothing of the run's group is left half a second later.
TEST(ServiceE2E, AStopEndsTheRunsWithATimeout) {
  if (windowsBinaries()) GTEST_SKIP() << "the Windows service is started by the service control manager";
  const ScratchDirectory folder;
  folder.write(
      "config.json",
      R"({"app":{"model":"s","exec_mode":"bash","crontab_cmd":[)"
      R"({"Cmd":"echo $$ > group.txt; sleep 30","Crontab":"* * * * * *","Timeout":"1h","Overlap":"skip"}]}})");
  RunOptions options;
  options.arguments = {"--service", folder.path().string()};
  options.signalToSend = SIGTERM;
  options.signalReady = [&] {
    std::error_code error;
    return std::filesystem::exists(folder.path() / "group.txt", error) &&
           folder.read("group.txt").ends_with("\n");
  };
  options.timeout = 15000ms;
  const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(std::filesystem::exists(folder.path() / "group.txt"));
  const pid_t group = static_cast<pid_t>(std::stol(folder.read("group.txt")));
  std::vector<std::string> left = testing::liveGroupMembers(group);
  for (int i = 0; i < 10 && !left.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    left = testing::liveGroupMembers(group);
  }
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_EQ(records(folder).back(), info("service stopped"));
}

// A fatal stop ends the service with its status and its message, on standard error and in the log: here
// no configuration at all, and (as root) a configuration that others may change.
TEST(ServiceE2E, AFatalStopIsAlsoLogged) {
  if (windowsBinaries()) GTEST_SKIP() << "the Windows service is started by the service control manager";
  struct Case {
    std::string name;
    std::function<void(const ScratchDirectory&)> prepare;
    std::string message;  // as the log writes it
  };
  std::vector<Case> cases = {
      {"no configuration", [](const ScratchDirectory&) {}, "no such config file 当前目录没有config.json文件"},
  };
  if (geteuid() == 0) {
    cases.push_back(
        {"a configuration others may change",
         [](const ScratchDirectory& folder) {
           folder.write("config.json", kConfig);
           std::filesystem::permissions(folder.path() / "config.json", std::filesystem::perms(0646));
         },
         "CONFIG is owned by root (uid 0) with mode 0646: a service run by root takes only what root "
         "owns and nobody else may write (chown root CONFIG; chmod go-w CONFIG)"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory folder;
    c.prepare(folder);
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    std::string message = c.message;
    const std::string config = (folder.path() / "config.json").string();
    for (std::size_t at = message.find("CONFIG"); at != std::string::npos; at = message.find("CONFIG")) {
      message.replace(at, 6, config);
    }
    RunOptions options;
    options.arguments = {"--service", folder.path().string()};
    const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(result.standardError.starts_with("panic: " + message + "\n")) << result.standardError;
    EXPECT_EQ(records(folder), std::vector<std::string>{error(message)});
  }
}

// Unattended, a shell that cannot run stops the start, not the first run hours later: an exec mode that is
// not supported, or one whose shell is missing (cmd, chosen when the key is left out, is not on Linux).
TEST(ServiceE2E, AShellThatCannotRunStopsTheStart) {
  if (windowsBinaries()) GTEST_SKIP() << "the Windows service is started by the service control manager";
  struct Case {
    std::string execMode;  // as the file writes it, empty for none
    std::string messageStart;
  };
  const Case cases[] = {
      {"", "请确认当前系统支持 bash 或 cmd 命令的执行环境，并且已添加至环境变量。错误："},
      {R"("exec_mode":"zsh",)", "只支持定义 bash 或 cmd 命令执行！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.execMode);
    const ScratchDirectory folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    folder.write("config.json",
                 R"({"app":{)" + c.execMode + R"("crontab_cmd":[{"Cmd":"echo x","Crontab":"0 3 * * *"}]}})");
    RunOptions options;
    options.arguments = {"--service", folder.path().string()};
    options.timeout = 15000ms;
    const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
    EXPECT_FALSE(result.timedOut) << "the service started";
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_TRUE(result.standardError.starts_with("panic: " + c.messageStart)) << result.standardError;
    const std::vector<std::string> lines = records(folder);
    ASSERT_EQ(lines.size(), 1u) << folder.read("logs/tarnwick.log");
    EXPECT_EQ(result.standardOutput, "<3>" + folder.read("logs/tarnwick.log")) << "the journal has it too";
    EXPECT_TRUE(lines[0].starts_with(R"({"level":"error","msg":")" + c.messageStart)) << lines[0];
  }
}

// The service's standard output is its journal: after what a console would have shown, every record also
// goes there, on a line of its own behind the priority journald reads from it, 3 for an error, 6 for info.
TEST(ServiceE2E, EveryRecordGoesToTheJournalWithItsPriority) {
  if (windowsBinaries()) GTEST_SKIP() << "the Windows service has no journal";
  const ScratchDirectory folder;
  folder.write("config.json", kConfig);
  RunOptions options;
  options.arguments = {"--service", folder.path().string()};
  options.signalToSend = SIGTERM;
  options.signalReady = [&] { return records(folder).size() >= 3; };
  options.timeout = 15000ms;
  const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const std::size_t firstRecord = result.standardOutput.find("\n<");
  ASSERT_NE(firstRecord, std::string::npos) << result.standardOutput;
  const std::string console = result.standardOutput.substr(0, firstRecord + 1);
  EXPECT_TRUE(console.starts_with("程序已启动，请不要关闭终端\n")) << console;
  EXPECT_TRUE(console.ends_with("'\n")) << "the table comes whole before the records: " << console;
  std::string expected;
  std::istringstream log(folder.read("logs/tarnwick.log"));
  for (std::string line; std::getline(log, line);) {
    expected += (line.starts_with(R"({"level":"error")") ? "<3>" : "<6>") + line + "\n";
  }
  EXPECT_EQ(result.standardOutput.substr(firstRecord + 1), expected);
  EXPECT_NE(expected.find(R"(<3>{"level":"error","msg":"refused)"), std::string::npos) << expected;
}

// With reload on, the service records what a reload did as at its start (the refused tasks), and, run by
// root, takes no configuration that others may change: that edit changes nothing and is recorded.
TEST(ServiceE2E, AReloadIsRecordedAsAStartAndTakesNothingOthersMayChange) {
  if (windowsBinaries()) GTEST_SKIP() << "the Windows service is started by the service control manager";
  const ScratchDirectory folder;
  const auto configuration = [](const std::string& tasks) {
    return R"({"app":{"model":"s","exec_mode":"bash","reload":true,"crontab_cmd":[)" + tasks + "]}}";
  };
  const std::string one = R"({"Cmd":"echo one","Crontab":"* * * * * *"})";
  const std::string refused = R"({"Cmd":"echo never","Crontab":"61 * * * * *"})";
  const std::string two = R"({"Cmd":"echo two","Crontab":"* * * * * *"})";
  folder.write("config.json", configuration(one));
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(folder.path() / "config.json", std::filesystem::perms(0644));
  const bool asRoot = geteuid() == 0;
  int step = 0;
  RunOptions options;
  options.arguments = {"--service", folder.path().string()};
  options.signalToSend = SIGTERM;
  options.timeout = 60000ms;
  options.signalReady = [&] {
    const std::string log = logText(folder);
    if (step == 0 && log.find("echo one") != std::string::npos) {
      folder.write("config.json", configuration(one + "," + refused));
      ++step;
    } else if (step == 1 && log.find("configuration reloaded") != std::string::npos) {
      if (!asRoot) return true;
      folder.write("config.json", configuration(two));
      std::filesystem::permissions(folder.path() / "config.json", std::filesystem::perms(0646));
      ++step;
    } else if (step == 2 && log.find("configuration not reloaded") != std::string::npos) {
      return true;
    }
    return false;
  };
  const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  std::vector<std::string> told;
  for (const std::string& line : records(folder)) {
    if (line.find("echo one") == std::string::npos) told.push_back(line);
  }
  std::vector<std::string> expected = {
      info("service started in " + folder.path().string() + ": 1 tasks registered, 0 refused"),
      info("configuration reloaded: 2 tasks (+1 added, -0 removed, 1 refused)"),
      error(R"(refused \"61 * * * * *\": end of range (61) above maximum (59): 61)"),
  };
  if (asRoot) {
    const std::string config = (folder.path() / "config.json").string();
    expected.push_back(
        error("configuration not reloaded: " + config + " is owned by root (uid 0) with mode 0646: a " +
              "service run by root takes only what root owns and nobody else may write (chown root " +
              config + "; chmod go-w " + config + ")"));
  }
  expected.push_back(info("service stopped"));
  EXPECT_EQ(told, expected);
  EXPECT_EQ(logText(folder).find("echo two"), std::string::npos) << "the refused edit changed nothing";
}

// A service names what its configuration's check warns about in error records: after the start's records,
// and after those of each reload it applies.
TEST(ServiceE2E, TheConfigurationsWarningsAreRecordedAtTheStartAndAtAReload) {
  if (windowsBinaries()) GTEST_SKIP() << "the Windows service is started by the service control manager";
  const ScratchDirectory folder;
  folder.write("config.json",
               R"({"app":{"model":"s","exec_mode":"bash","reload":true,"crontab_cmd":[)"
               R"({"Cmd":"echo one","Crontab":"* * * * * *","Timout":"2s","_why":"a comment"}]}})");
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(folder.path() / "config.json", std::filesystem::perms(0644));
  bool edited = false;
  RunOptions options;
  options.arguments = {"--service", folder.path().string()};
  options.signalToSend = SIGTERM;
  options.timeout = 60000ms;
  options.signalReady = [&] {
    const std::string log = logText(folder);
    if (!edited && log.find("echo one") != std::string::npos) {
      folder.write("config.json",
                   R"({"app":{"model":"s","exec_mode":"bash","reload":true,"crontab_cmds":[]}})");
      edited = true;
    }
    return edited && log.find("no tasks") != std::string::npos;
  };
  const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  std::vector<std::string> told;
  for (const std::string& line : records(folder)) {
    if (line.find("echo one") == std::string::npos) told.push_back(line);
  }
  EXPECT_EQ(told,
            (std::vector<std::string>{
                info("service started in " + folder.path().string() + ": 1 tasks registered, 0 refused"),
                error(R"(unknown key \"Timout\" in task 1; did you mean \"Timeout\"?)"),
                info("configuration reloaded: 0 tasks (+0 added, -1 removed, 0 refused)"),
                error(R"(unknown key \"crontab_cmds\" in app; did you mean \"crontab_cmd\"?)"),
                error("no tasks: app.crontab_cmd is missing, empty or not a list"),
                info("service stopped"),
            }));
  // What a console would show, which the journal gets ahead of the records, shows none of them.
  const std::string console = result.standardOutput.substr(0, result.standardOutput.find("\n<") + 1);
  EXPECT_EQ(console.find("Timout"), std::string::npos) << result.standardOutput;
}

// SIGHUP reads the configuration again at once, with app.reload or without it, and the service runs on: an
// edit is applied (once: a watch does not apply it again), a broken file is refused with its line and
// column, and a second SIGHUP on the same broken file is told again, since somebody asked. SIGTERM still
// stops it.
TEST(ServiceE2E, SighupReloadsTheConfigurationAndTheServiceRunsOn) {
  if (windowsBinaries()) GTEST_SKIP() << "the Windows service is started by the service control manager";
  for (const std::string reload : {"", R"("reload":true,)"}) {
    SCOPED_TRACE("app: " + reload);
    const ScratchDirectory folder;
    const auto configuration = [&reload](const std::string& command) {
      return R"({"app":{"model":"s","exec_mode":"bash",)" + reload + R"("crontab_cmd":[{"Cmd":")" + command +
             R"(","Crontab":"* * * * * *"}]}})";
    };
    const std::string broken = "{\"app\": {\n  \"crontab_cmd\": [}\n";
    folder.write("config.json", configuration("echo one"));
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(folder.path() / "config.json", std::filesystem::perms(0644));
    const auto count = [&folder](const std::string& text) {
      const std::vector<std::string> lines = records(folder);
      return static_cast<std::size_t>(
          std::count_if(lines.begin(), lines.end(),
                        [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
    };
    int pid = 0;
    int step = 0;
    std::size_t twoRuns = 0;
    RunOptions options;
    options.arguments = {"--service", folder.path().string()};
    options.started = [&pid](int started) { pid = started; };
    options.signalToSend = SIGTERM;
    options.timeout = 30000ms;
    options.signalReady = [&] {
      if (step == 0 && count("echo one") > 0) {
        folder.write("config.json", configuration("echo two"));
        kill(pid, SIGHUP);
        ++step;
      } else if (step == 1 && count("configuration reloaded") > 0 && count("echo two") > 0) {
        folder.write("config.json", broken);
        kill(pid, SIGHUP);
        ++step;
      } else if (step == 2 && count("configuration not reloaded") == 1) {
        kill(pid, SIGHUP);
        ++step;
      } else if (step == 3 && count("configuration not reloaded") == 2) {
        twoRuns = count("echo two");
        ++step;
      } else if (step == 4) {
        return count("echo two") > twoRuns + 1;  // still running its tasks
      }
      return false;
    };
    const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(step, 4) << logText(folder);
    std::vector<std::string> told;
    for (const std::string& line : records(folder)) {
      if (line.find("echo ") == std::string::npos) told.push_back(line);
    }
    const std::string notReloaded =
        error("configuration not reloaded: " + (folder.path() / "config.json").string() +
              ": json: unexpected character, expecting a value at line 2, column 19 "
              "(offset 28)");
    EXPECT_EQ(told,
              (std::vector<std::string>{
                  info("service started in " + folder.path().string() + ": 1 tasks registered, 0 refused"),
                  info("configuration reloaded: 1 tasks (+1 added, -1 removed, 0 refused)"),
                  notReloaded,
                  notReloaded,
                  info("service stopped"),
              }));
  }
}

// With reload on, a service run by root that refused an edit because of who may write the file or its
// folder applies it once the cause is gone, with no further edit: after the chown or chmod alone, within
// three seconds. The refusal is told once, however often the status changes meanwhile.
TEST(ServiceE2E, ARefusalForOwnershipIsUndoneByTheChownOrChmodAlone) {
  if (windowsBinaries()) GTEST_SKIP() << "the Windows service is started by the service control manager";
  if (geteuid() != 0) GTEST_SKIP() << "only a service run by root checks who may write its configuration";
  const uid_t nobody = 65534;
  struct Case {
    std::string name;
    std::string target;  // "config.json", or "" for the folder
    std::function<void(const std::string&)> spoil;
    std::function<void(const std::string&)> mend;
  };
  const std::vector<Case> cases = {
      {"the file's owner", "config.json",
       [](const std::string& path) { EXPECT_EQ(chown(path.c_str(), nobody, 0), 0); },
       [](const std::string& path) { EXPECT_EQ(chown(path.c_str(), 0, 0), 0); }},
      {"the file's permissions", "config.json",
       [](const std::string& path) { EXPECT_EQ(chmod(path.c_str(), 0646), 0); },
       [](const std::string& path) { EXPECT_EQ(chmod(path.c_str(), 0644), 0); }},
      {"the folder's owner", "",
       [](const std::string& path) { EXPECT_EQ(chown(path.c_str(), nobody, 0), 0); },
       [](const std::string& path) { EXPECT_EQ(chown(path.c_str(), 0, 0), 0); }},
  };
  const auto configuration = [](const std::string& command) {
    return R"({"app":{"model":"s","exec_mode":"bash","reload":true,"crontab_cmd":[{"Cmd":")" + command +
           R"(","Crontab":"* * * * * *"}]}})";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDirectory folder;
    folder.write("config.json", configuration("echo one"));
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(folder.path() / "config.json", std::filesystem::perms(0644));
    const std::string target = (c.target.empty() ? folder.path() : folder.path() / c.target).string();
    int step = 0;
    std::optional<Clock::time_point> mended;
    std::optional<Clock::duration> tookToApply;
    RunOptions options;
    options.arguments = {"--service", folder.path().string()};
    options.signalToSend = SIGTERM;
    options.timeout = 30000ms;
    options.signalReady = [&] {
      const std::string log = logText(folder);
      if (step == 0 && log.find("echo one") != std::string::npos) {
        c.spoil(target);
        folder.write("config.json", configuration("echo two"));
        ++step;
      } else if (step == 1 && log.find("configuration not reloaded") != std::string::npos) {
        c.mend(target);
        mended = Clock::now();
        ++step;
      } else if (step == 2 && log.find("configuration reloaded") != std::string::npos) {
        tookToApply = Clock::now() - *mended;
        return true;
      } else if (step == 2 && Clock::now() - *mended > 6s) {
        return true;  // not applied: the expectations below tell
      }
      return false;
    };
    const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    ASSERT_TRUE(tookToApply.has_value()) << logText(folder);
    EXPECT_LT(*tookToApply, 3s);
    std::vector<std::string> told;
    for (const std::string& line : records(folder)) {
      if (line.find("configuration") != std::string::npos) told.push_back(line);
    }
    ASSERT_EQ(told.size(), 2u) << logText(folder);
    EXPECT_TRUE(told[0].starts_with(R"({"level":"error","msg":"configuration not reloaded: )" + target +
                                    " is owned by "))
        << told[0];
    EXPECT_EQ(told[1], info("configuration reloaded: 1 tasks (+1 added, -1 removed, 0 refused)"));
  }
}

// The other options: each says what it has to say and ends; an unknown argument is ignored, as ever.
TEST(ServiceE2E, TheOtherOptionsOfTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string outputStart;
    std::string errorStart;
  };
  std::vector<Case> cases = {
      {{"--version"}, 0, "tarnwick " TARNWICK_VERSION "\n", ""},
      {{"--help"}, 0, "usage: tarnwick ", ""},
      {{"--service"}, 2, "", "tarnwick: --service needs the folder of a configuration\nusage: tarnwick "},
      {{"--unknown", "words"}, 0, "程序已启动，请不要关闭终端\n", ""},
  };
  if (windowsBinaries()) {
    cases.push_back(
        {{"--service", "."}, 2, "", "tarnwick: --service: not started by the service control manager: "});
    cases.push_back(
        {{"--service", "Z:\\nonexistent\\folder"}, 2, "", "tarnwick: --service Z:\\nonexistent\\folder: "});
  } else {
    cases.push_back({{"--install-service"},
                     2,
                     "",
                     "tarnwick: --install-service is for Windows; here tarnwick runs as a service"});
    cases.push_back({{"--uninstall-service", "x"}, 2, "", "tarnwick: --uninstall-service is for Windows;"});
    cases.push_back(
        {{"--service", "/nonexistent/folder"}, 2, "", "tarnwick: --service /nonexistent/folder: chdir "});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const ScratchDirectory folder;
    folder.write("config.json", "{}");
    RunOptions options;
    options.arguments = c.arguments;
    // Wine's service control manager may keep a new connection waiting while it starts services of its own.
    options.timeout = 60000ms;
    const RunResult result = runBinary(tarnwickBinary(), folder.path(), options);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_TRUE(result.standardOutput.starts_with(c.outputStart)) << result.standardOutput;
    EXPECT_TRUE(result.standardError.starts_with(c.errorStart)) << result.standardError;
    if (c.errorStart.empty()) {
      EXPECT_EQ(result.standardError, "");
    }
  }
}

// What Wine's sc says of the service; it fails when there is no such service.
RunResult queryService(const std::string& name) {
  RunOptions options;
  options.arguments = {"query", name};
  const ScratchDirectory anywhere;
  return runBinary("sc", anywhere.path(), options);
}

bool logHolds(const ScratchDirectory& folder, const std::string& text) {
  return logText(folder).find(text) != std::string::npos;
}

// A service of a name no other test run uses.
std::string uniqueServiceName() {
  return "tarnwick_e2e_" + std::to_string(getpid()) + "_" +
         std::to_string(Clock::now().time_since_epoch().count() % 1000000);
}

// Installed from the folder of its configuration, the service starts at once and runs the tasks there
// (one of which is refused, which only warns); a second installation under its name is refused and changes
// nothing; the removal stops it, with its stop in the log, and removes it; a second removal finds nothing.
TEST(ServiceE2E, WindowsInstallRunStopAndRemove) {
  if (!windowsBinaries()) GTEST_SKIP() << "the service control manager is Windows'";
  const ScratchDirectory folder;
  folder.write(
      "config.json",
      R"({"app":{"model":"s","crontab_cmd":[)"
      R"({"Cmd":"echo ran","Crontab":"* * * * * *"},{"Cmd":"echo never","Crontab":"61 * * * * *"}]}})");
  const std::string name = uniqueServiceName();
  RunOptions install;
  install.arguments = {"--install-service", name};
  install.timeout = 60000ms;
  const RunResult installed = runBinary(tarnwickBinary(), folder.path(), install);
  ASSERT_EQ(installed.exitStatus, 0) << installed.standardOutput << installed.standardError;
  EXPECT_EQ(installed.standardOutput,
            "service " + name + " is installed and running the tasks of " + hostPath(folder.path()) + "\n");
  EXPECT_EQ(
      installed.standardError,
      "tarnwick: warning: task \"61 * * * * *\" is refused: end of range (61) above maximum (59): 61\n");
  const RunResult running = queryService(name);
  EXPECT_NE(running.standardOutput.find("RUNNING"), std::string::npos) << running.standardOutput;

  const auto giveUp = Clock::now() + 20s;
  while (!logHolds(folder, "执行命令： echo ran") && Clock::now() < giveUp)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(logHolds(folder, "1 tasks registered, 1 refused")) << logText(folder);
  EXPECT_TRUE(logHolds(folder, R"(refused \"61 * * * * *\")")) << logText(folder);
  EXPECT_TRUE(logHolds(folder, "执行命令： echo ran")) << logText(folder);

  const RunResult again = runBinary(tarnwickBinary(), folder.path(), install);
  EXPECT_EQ(again.exitStatus, 2);
  EXPECT_EQ(again.standardError, "tarnwick: --install-service: a service named " + name +
                                     " exists already: remove it first with tarnwick --uninstall-service " +
                                     name + ", or give this one another name\n");
  EXPECT_NE(queryService(name).standardOutput.find("RUNNING"), std::string::npos);

  RunOptions uninstall;
  uninstall.arguments = {"--uninstall-service", name};
  uninstall.timeout = 60000ms;
  const RunResult removed = runBinary(tarnwickBinary(), folder.path(), uninstall);
  EXPECT_EQ(removed.exitStatus, 0) << removed.standardError;
  EXPECT_EQ(removed.standardOutput, "service " + name + " is stopped and removed\n");
  EXPECT_TRUE(logText(folder).ends_with("\n")) << "the log is complete";
  EXPECT_TRUE(logHolds(folder, R"({"level":"info","msg":"service stopped")")) << logText(folder);
  EXPECT_NE(queryService(name).exitStatus, 0) << "the service is gone";

  const RunResult gone = runBinary(tarnwickBinary(), folder.path(), uninstall);
  EXPECT_EQ(gone.exitStatus, 2);
  EXPECT_EQ(gone.standardError, "tarnwick: --uninstall-service: there is no service named " + name + "\n");
}

// What Wine's reg says of the event log's source: its message file; it fails when there is no source.
RunResult queryEventSource() {
  RunOptions options;
  options.arguments = {"query", R"(HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\tarnwick)",
                       "/v", "EventMessageFile"};
  const ScratchDirectory anywhere;
  return runBinary("reg", anywhere.path(), options);
}

// The installation registers the event log's source with tarnwick.exe as its message file; it stays while
// another service of the program remains, and goes with the last one.
TEST(ServiceE2E, WindowsEventSourceGoesWithTheLastService) {
  if (!windowsBinaries()) GTEST_SKIP() << "the event log is Windows'";
  const ScratchDirectory first;
  const ScratchDirectory second;
  const std::string firstName = uniqueServiceName() + "_a";
  const std::string secondName = uniqueServiceName() + "_b";
  for (const auto& [folder, name] : {std::pair(&first, firstName), std::pair(&second, secondName)}) {
    folder->write("config.json", R"({"app":{"crontab_cmd":[{"Cmd":"echo ran","Crontab":"0 0 1 1 *"}]}})");
    RunOptions install;
    install.arguments = {"--install-service", name};
    install.timeout = 60000ms;
    const RunResult installed = runBinary(tarnwickBinary(), folder->path(), install);
    ASSERT_EQ(installed.exitStatus, 0) << installed.standardOutput << installed.standardError;
    EXPECT_EQ(installed.standardError, "");
    const RunResult source = queryEventSource();
    EXPECT_EQ(source.exitStatus, 0) << source.standardError;
    EXPECT_NE(source.standardOutput.find(hostPath(tarnwickBinary())), std::string::npos)
        << source.standardOutput;
  }

  for (const std::string& name : {firstName, secondName}) {
    RunOptions uninstall;
    uninstall.arguments = {"--uninstall-service", name};
    uninstall.timeout = 60000ms;
    const RunResult removed = runBinary(tarnwickBinary(), first.path(), uninstall);
    EXPECT_EQ(removed.exitStatus, 0) << removed.standardError;
    EXPECT_EQ(removed.standardOutput, "service " + name + " is stopped and removed\n");
    EXPECT_EQ(removed.standardError, "");
    EXPECT_EQ(queryEventSource().exitStatus == 0, name == firstName) << "after removing " << name;
  }
}

// A folder whose tasks could not run is not installed: the service would only stop again at every start.
TEST(ServiceE2E, WindowsInstallRefusesAConfigurationThatCannotRun) {
  if (!windowsBinaries()) GTEST_SKIP() << "the service control manager is Windows'";
  const struct {
    std::string what;
    std::optional<std::string> configuration;
    std::string error;
  } cases[] = {
      {"no configuration", std::nullopt, "no such config file 当前目录没有config.json文件"},
      {"an exec mode naming no shell", R"({"app":{"exec_mode":"zsh"}})", "只支持定义 bash 或 cmd 命令执行！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDirectory folder;
    if (c.configuration) folder.write("config.json", *c.configuration);
    const std::string name = uniqueServiceName();
    RunOptions install;
    install.arguments = {"--install-service", name};
    const RunResult result = runBinary(tarnwickBinary(), folder.path(), install);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardError, "tarnwick: --install-service: " + c.error + "\n");
    EXPECT_NE(queryService(name).exitStatus, 0) << "nothing is installed";
  }
}

// Below a folder whose entries everyone may rename (Wine shows a folder of mode 0777 so), the service could
// be given another folder in its place: the installation refuses, naming that folder, and installs nothing.
TEST(ServiceE2E, WindowsInstallRefusesAFolderBelowOneOthersMayEmpty) {
  if (!windowsBinaries()) GTEST_SKIP() << "the service control manager is Windows'";
  const ScratchDirectory base;
  base.write("jobs/config.json", R"({"app":{"model":"s","crontab_cmd":[]}})");
  std::filesystem::permissions(base.path(), std::filesystem::perms(0777));
  const std::string name = uniqueServiceName();
  RunOptions install;
  install.arguments = {"--install-service", name};
  install.timeout = 60000ms;
  const RunResult result = runBinary(tarnwickBinary(), base.path() / "jobs", install);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_TRUE(result.standardError.starts_with("tarnwick: --install-service: " + hostPath(base.path()) +
                                               " grants Everyone the right to rename or remove it or what is "
                                               "in it: a service takes only what administrators alone may "
                                               "change (icacls "))
      << result.standardError;
  EXPECT_NE(queryService(name).exitStatus, 0) << "nothing is installed";
}

}  // namespace
}  // namespace tarnwick::e2e
