#pragma once
// Drives a built binary as a user would: in a working directory of its own, with chosen standard input
// and environment, collecting standard output, standard error and the exit status.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/json.h"
#include "testing/file_system_testing.h"

namespace tarnwick::e2e {

using testing::ScratchDirectory;

struct RunResult {
  std::string standardOutput;
  std::string standardError;
  int exitStatus = -1;  // the exit code, or 128 + signal number
  bool timedOut = false;
};

struct RunOptions {
  std::vector<std::string> arguments;
  std::string standardInput;   // written to the child, then the pipe is closed
  bool keepInputOpen = false;  // leave standard input open after writing (the program keeps waiting)
  std::vector<std::string> extraEnvironment;  // NAME=VALUE entries added to (or replacing) ours
  std::chrono::milliseconds timeout{10000};
  // When set, the input is written only after this much time has passed (the program runs meanwhile).
  std::chrono::milliseconds inputDelay{0};
  // When set, the input is written as soon as this holds (asked every few milliseconds), at the latest once
  // the delay has passed.
  std::function<bool()> inputReady;
  // When set, this signal is sent once standard output has received `signalAfterOutput`, or, when
  // `signalReady` is set, as soon as that holds (asked every few milliseconds).
  int signalToSend = 0;
  std::string signalAfterOutput;
  std::function<bool()> signalReady;
  // When set, called with the child's process ID once it has started, for a test that sends signals of its
  // own while the child runs.
  std::function<void(int)> started;
};

// The programs under test: the Linux build's, or those named by TARNWICK_E2E_BINARY and
// TARNWICK_E2E_CALENDAR_BINARY, started through TARNWICK_E2E_LAUNCHER when that is set (the Windows
// programs, through Wine). Expectations that differ on Windows ask windowsBinaries().
std::string tarnwickBinary();
std::string calendarBinary();
bool windowsBinaries();

// A path as the program under test sees it: unchanged on Linux, on Wine's drive Z: for the Windows
// programs ("/tmp/x" is "Z:\\tmp\\x").
std::string hostPath(const std::filesystem::path& path);

// Every day's log file under FOLDER/logs, in order, as one text. Windows lets only administrators and
// developers make the link to the current day's file, so the files are read themselves.
std::string logText(const ScratchDirectory& folder);
std::string logText(const std::filesystem::path& folder);

// One record of those files: its message as written (JSON escapes kept) and its time, "2026-12-17 03:00:00".
struct LogRecord {
  std::string message;
  std::string time;
};
std::vector<LogRecord> logRecords(const ScratchDirectory& folder);

// The messages of those records, in order.
std::vector<std::string> logMessages(const ScratchDirectory& folder);
std::vector<std::string> logMessages(const std::filesystem::path& folder);

// The task with ID `id` in a status file's document, or null.
const config::JsonValue* taskOf(const config::JsonValue& document, int id);

RunResult runBinary(const std::string& binary, const std::filesystem::path& workingDirectory,
                    const RunOptions& options = {});

}  // namespace tarnwick::e2e
