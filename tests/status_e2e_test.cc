// tarnwick --status against a running tarnwick and without one: the status file a console tarnwick keeps
// (its runs as they go, succeed, fail, time out and are skipped, its tasks after a reload), the report and
// the file itself, the exit statuses, and a file left alone while nothing happens.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/json.h"
#include "e2e_support.h"

namespace tarnwick::e2e {
namespace {

using namespace std::chrono_literals;

// The folder as the programs name it: the system's own name of their working folder.
std::string folderName(const ScratchDirectory& folder) {
  return hostPath(std::filesystem::canonical(folder.path()));
}

RunResult status(const ScratchDirectory& folder, std::vector<std::string> arguments = {}) {
  RunOptions options;
  options.arguments = {"--status"};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.timeout = 60s;
  return runBinary(tarnwickBinary(), folder.path(), options);
}

// The status as --status --json shows it while a tarnwick runs, once that tarnwick has written its file: a
// look while Wine still starts it could leave what Wine starts on the way holding the look's output open.
std::optional<config::JsonValue> statusDocument(const ScratchDirectory& folder) {
  if (!std::filesystem::exists(folder.path() / "tarnwick.status")) return std::nullopt;
  const RunResult shown = status(folder, {"--json"});
  if (shown.exitStatus != 0) return std::nullopt;
  auto document = config::parseJson(shown.standardOutput);
  if (!document || !document->isObject()) return std::nullopt;
  return std::move(*document);
}

std::string textOf(const config::JsonValue* object, std::string_view member) {
  const config::JsonValue* value = object != nullptr ? object->find(member) : nullptr;
  return value != nullptr && value->isString() ? value->asString() : "";
}

std::string lastResult(const config::JsonValue& document, int id) {
  const config::JsonValue* task = taskOf(document, id);
  return textOf(task != nullptr ? task->find("last_run") : nullptr, "result");
}

bool running(const config::JsonValue& document, int id) {
  const config::JsonValue* task = taskOf(document, id);
  const config::JsonValue* value = task != nullptr ? task->find("running") : nullptr;
  return value != nullptr && value->isBoolean() && value->asBoolean();
}

// A command that takes half a minute unless ended.
std::string slowCommand() { return windowsBinaries() ? "ping -n 30 127.0.0.1 > nul" : "sleep 30"; }

std::string shellMode() { return windowsBinaries() ? "cmd" : "bash"; }

// A console tarnwick whose tasks succeed, fail, time out and are skipped, every few seconds; --status is
// asked while it runs until each of those has shown, then once more for the report, and again after it
// ended. A refused task shows with ID 0 and its reason.
TEST(StatusE2E, ShowsEachOutcomeWhileTarnwickRunsAndTheLastStatusAfter) {
  const ScratchDirectory folder;
  folder.write("config.json", R"({"app":{"model":"s","exec_mode":")" + shellMode() + R"(","crontab_cmd":[
    {"Cmd":"echo ok","Crontab":"*/3 * * * * *","Name":"greet"},
    {"Cmd":"exit 3","Crontab":"*/3 * * * * *"},
    {"Cmd":")" + slowCommand() + R"(","Crontab":"*/5 * * * * *","Timeout":"2s"},
    {"Cmd":")" + slowCommand() + R"(","Crontab":"*/2 * * * * *","Timeout":"20s","Overlap":"skip"},
    {"Cmd":"echo never","Crontab":"61 * * * * *"}]}})");
  bool seenOk = false;
  bool seenFailure = false;
  bool seenRunning = false;
  bool seenTimeout = false;
  bool seenSkip = false;
  std::optional<config::JsonValue> first;
  std::string nextOfFirst;  // the next activation of task 1 in the last status seen
  RunResult report;
  RunOptions options;
  options.standardInput = "\n";
  options.inputDelay = 60s;
  options.inputReady = [&] {
    std::optional<config::JsonValue> document = statusDocument(folder);
    if (!document) return false;
    seenOk = seenOk || lastResult(*document, 1) == "ok";
    seenFailure = seenFailure || lastResult(*document, 2) == "exit status 3";
    seenRunning = seenRunning || running(*document, 3);
    seenTimeout = seenTimeout || lastResult(*document, 3) == "timeout after 2s";
    seenSkip = seenSkip || (running(*document, 4) && lastResult(*document, 4) == "skipped, still running");
    nextOfFirst = textOf(taskOf(*document, 1), "next");
    if (!first) first = std::move(document);
    if (!(seenOk && seenFailure && seenRunning && seenTimeout && seenSkip)) return false;
    // The report reads the file anew: asked while task 2 runs again, it shows it running, so it is asked
    // again until it shows its last result.
    report = status(folder);
    return report.standardOutput.find("| exit status 3 ") != std::string::npos;
  };
  options.timeout = 120s;
  const RunResult tarnwick = runBinary(tarnwickBinary(), folder.path(), options);
  EXPECT_EQ(tarnwick.exitStatus, 0) << tarnwick.standardError;
  EXPECT_TRUE(seenOk);
  EXPECT_TRUE(seenFailure);
  EXPECT_TRUE(seenRunning);
  EXPECT_TRUE(seenTimeout);
  EXPECT_TRUE(seenSkip);

  ASSERT_TRUE(first.has_value()) << "no status while tarnwick ran";
  EXPECT_EQ(first->find("version")->asNumber(), 1);
  EXPECT_EQ(textOf(&*first, "mode"), "console");
  EXPECT_EQ(textOf(&*first, "tarnwick"), TARNWICK_VERSION);
  EXPECT_EQ(textOf(taskOf(*first, 1), "name"), "greet");
  EXPECT_EQ(textOf(taskOf(*first, 0), "error"), "end of range (61) above maximum (59): 61");
  EXPECT_EQ(textOf(taskOf(*first, 0), "command"), "echo never");
  // The first write may come before the scheduler has worked out the first activations; later ones have them.
  EXPECT_NE(nextOfFirst, "");

  EXPECT_EQ(report.exitStatus, 0) << report.standardError;
  const std::string process = std::to_string(static_cast<long long>(first->find("process")->asNumber()));
  const std::string heading = "tarnwick " TARNWICK_VERSION " running in " + folderName(folder) + " since " +
                              textOf(&*first, "started").substr(0, 19) + " (process " + process +
                              ", console)\n";
  EXPECT_TRUE(report.standardOutput.starts_with(heading)) << report.standardOutput << "expected: " << heading;
  for (const std::string cell :
       {"| ID |", "| greet |", "| echo ok ", "| exit status 3 ", "refused: end of range"}) {
    EXPECT_NE(report.standardOutput.find(cell), std::string::npos) << cell << "\n" << report.standardOutput;
  }

  // Ended: status 3, and the table of the file it left, marked with the time it was written.
  const std::string left = folder.read("tarnwick.status");
  const RunResult after = status(folder);
  EXPECT_EQ(after.exitStatus, 3);
  EXPECT_TRUE(after.standardOutput.starts_with("no tarnwick is running in " + folderName(folder) +
                                               "\nstatus left by tarnwick " TARNWICK_VERSION " (process " +
                                               process + ", console), written "))
      << after.standardOutput;
  EXPECT_NE(after.standardOutput.find("| greet |"), std::string::npos) << after.standardOutput;
  const RunResult json = status(folder, {"--json"});
  EXPECT_EQ(json.exitStatus, 3);
  EXPECT_EQ(json.standardOutput, left);
  EXPECT_EQ(json.standardError, "no tarnwick is running in " + folderName(folder) + "\n");
}

// A reload: the status shows the tasks with the IDs and names the running tarnwick gave them.
TEST(StatusE2E, ShowsTheTasksOfAReloadWithTheirIds) {
  const ScratchDirectory folder;
  folder.write("config.json",
               R"({"app":{"reload":true,"exec_mode":")" + shellMode() +
                   R"(","crontab_cmd":[{"Cmd":"echo alpha","Crontab":"@hourly","Name":"alpha"},)"
                   R"({"Cmd":"echo beta","Crontab":"@daily","Name":"beta"}]}})");
  bool rewritten = false;
  std::string firstApplied;
  std::optional<config::JsonValue> reloaded;
  RunOptions options;
  options.standardInput = "\n";
  options.inputDelay = 60s;
  options.inputReady = [&] {
    std::optional<config::JsonValue> document = statusDocument(folder);
    if (!document) return false;
    if (!rewritten) {
      if (textOf(taskOf(*document, 1), "name") != "alpha") return false;
      firstApplied = textOf(document->find("configuration"), "applied");
      // A second later, so that the reload's time differs from the start's.
      std::this_thread::sleep_for(1s);
      folder.write("config.json",
                   R"({"app":{"reload":true,"exec_mode":")" + shellMode() +
                       R"(","crontab_cmd":[{"Cmd":"echo beta","Crontab":"@daily","Name":"beta"},)"
                       R"({"Cmd":"echo gamma","Crontab":"@weekly","Name":"gamma"}]}})");
      rewritten = true;
      return false;
    }
    if (taskOf(*document, 3) == nullptr) return false;
    reloaded = std::move(document);
    return true;
  };
  options.timeout = 120s;
  const RunResult tarnwick = runBinary(tarnwickBinary(), folder.path(), options);
  EXPECT_EQ(tarnwick.exitStatus, 0) << tarnwick.standardError;
  ASSERT_TRUE(reloaded.has_value()) << "the reload never showed";
  const config::JsonValue* tasks = reloaded->find("tasks");
  ASSERT_TRUE(tasks != nullptr && tasks->isArray());
  ASSERT_EQ(tasks->asArray().size(), 2u);
  EXPECT_EQ(taskOf(*reloaded, 1), nullptr) << "alpha is gone";
  EXPECT_EQ(textOf(taskOf(*reloaded, 2), "name"), "beta");
  EXPECT_EQ(textOf(taskOf(*reloaded, 3), "name"), "gamma");
  EXPECT_EQ(textOf(taskOf(*reloaded, 3), "schedule"), "@weekly");
  EXPECT_NE(textOf(reloaded->find("configuration"), "applied"), firstApplied);
}

// Without a tarnwick, status 3 and one line; the look takes no lock and writes nothing.
TEST(StatusE2E, NoTarnwickRunning) {
  const ScratchDirectory folder;
  const RunResult shown = status(folder);
  EXPECT_EQ(shown.exitStatus, 3);
  EXPECT_EQ(shown.standardOutput, "no tarnwick is running in " + folderName(folder) + "\n");
  EXPECT_EQ(shown.standardError, "");
  const RunResult json = status(folder, {"--json"});
  EXPECT_EQ(json.exitStatus, 3);
  EXPECT_EQ(json.standardOutput, "");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "the look wrote something";

  // Another folder, named on the command line.
  const ScratchDirectory from;
  RunOptions named;
  named.arguments = {"--status", hostPath(std::filesystem::canonical(folder.path()))};
  const RunResult elsewhere = runBinary(tarnwickBinary(), from.path(), named);
  EXPECT_EQ(elsewhere.exitStatus, 3);
  EXPECT_EQ(elsewhere.standardOutput, "no tarnwick is running in " + folderName(folder) + "\n");
}

// While nothing happens the file is not written: its time stays over five seconds.
TEST(StatusE2E, NothingIsWrittenAtRest) {
  const ScratchDirectory folder;
  folder.write("config.json", R"({"app":{"crontab_cmd":[{"Cmd":"echo hourly","Crontab":"@hourly"}]}})");
  std::optional<std::filesystem::file_time_type> before;
  std::optional<std::filesystem::file_time_type> after;
  RunOptions options;
  options.standardInput = "\n";
  options.inputDelay = 60s;
  options.inputReady = [&] {
    const std::filesystem::path file = folder.path() / "tarnwick.status";
    if (!std::filesystem::exists(file)) return false;
    // The writes of the start are over within a second or two.
    std::this_thread::sleep_for(2s);
    before = std::filesystem::last_write_time(file);
    std::this_thread::sleep_for(5500ms);
    after = std::filesystem::last_write_time(file);
    return true;
  };
  options.timeout = 120s;
  const RunResult tarnwick = runBinary(tarnwickBinary(), folder.path(), options);
  EXPECT_EQ(tarnwick.exitStatus, 0) << tarnwick.standardError;
  ASSERT_TRUE(before.has_value()) << "no status file";
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace tarnwick::e2e
