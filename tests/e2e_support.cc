/*
 * Starts a program in a given directory, talks to it through three pipes and turns its end into a
 * RunResult; a second group of functions reads back the log and status data it left. runBinary
 * makes the pipes, commandLine decides what is executed, startChild forks, converse moves the data
 * until both outputs close or time runs out, and only then is the child reaped. The environment
 * variables that choose launcher and binaries are looked up on each call, and their answers shape
 * both the command line and the paths tests expect.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace tarnwick::e2e {
namespace {

// Keyed by the text before '=', so an extra entry replaces the inherited one of the same name and
// a later extra beats an earlier one. The result is sorted by name, without duplicates.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    variables[text.substr(0, text.find('='))] = text;
  }
  for (const std::string& text : extra) variables[text.substr(0, text.find('='))] = text;
  std::vector<std::string> merged;
  for (auto& [name, text] : variables) merged.push_back(text);
  return merged;
}

// One argument on a batch file's line, as the program's start-up code will split it out again: quoted,
// with the backslashes before the closing quotation mark doubled, and '%' doubled so that cmd does not
// expand it. A quotation mark or a line break cannot pass through a batch line.
std::string batchArgument(const std::string& argument) {
  if (argument.find_first_of("\"\r\n") != std::string::npos) {
    throw std::invalid_argument(
        "an argument with a quotation mark or a line break under Wine with a chosen PATH");
  }
  std::string quoted = "\"";
  for (const char c : argument) {
    quoted += c;
    if (c == '%') quoted += '%';
  }
  std::size_t trailing = 0;
  while (trailing < argument.size() && argument[argument.size() - 1 - trailing] == '\\') ++trailing;
  quoted.append(trailing, '\\');
  return quoted + "\"";
}

}  // namespace

bool windowsBinaries() { return std::getenv("TARNWICK_E2E_LAUNCHER") != nullptr; }

std::string hostPath(const std::filesystem::path& path) {
  if (!windowsBinaries()) return path.string();
  // Expects an absolute path; a relative one would come out relative to the current folder of
  // drive Z:.
  std::string windows = "Z:" + path.string();
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

std::string logText(const ScratchDirectory& folder) { return logText(folder.path()); }

std::string logText(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  // With the error code, a folder without logs yields an empty text instead of an exception.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "logs", ignored)) {
    if (!entry.is_symlink() && entry.path().filename().string().starts_with("tarnwick-")) {
      files.push_back(entry.path());
    }
  }
  // Directory iteration has no defined order.
  std::sort(files.begin(), files.end());
  std::string log;
  for (const auto& file : files) log += testing::readWholeFile(file);
  return log;
}

namespace {

std::vector<LogRecord> recordsOf(const std::string& log) {
  std::vector<LogRecord> found;
  std::istringstream text(log);
  for (std::string line; std::getline(text, line);) {
    const std::size_t message = line.find(R"("msg":")");
    const std::size_t time = line.rfind(R"(,"time":")");
    if (message == std::string::npos || time == std::string::npos) continue;
    // The markers are 7 and 9 characters long, and the 8 also takes off the message's closing
    // quotation mark. In {"level":"info","msg":"hi","time":"... the markers start at 16 and 26, so
    // the message is 26 - 16 - 8 = 2 characters from position 23. Lines lacking either marker are
    // skipped.
    found.push_back({line.substr(message + 7, time - message - 8), line.substr(time + 9, 19)});
  }
  return found;
}

std::vector<std::string> messagesOf(const std::string& log) {
  std::vector<std::string> messages;
  for (LogRecord& record : recordsOf(log)) messages.push_back(std::move(record.message));
  return messages;
}

}  // namespace

std::vector<LogRecord> logRecords(const ScratchDirectory& folder) { return recordsOf(logText(folder)); }

std::vector<std::string> logMessages(const ScratchDirectory& folder) { return messagesOf(logText(folder)); }

std::vector<std::string> logMessages(const std::filesystem::path& folder) {
  return messagesOf(logText(folder));
}

std::string tarnwickBinary() {
  const char* chosen = std::getenv("TARNWICK_E2E_BINARY");
  return chosen != nullptr ? chosen : TARNWICK_BINARY;
}

std::string calendarBinary() {
  const char* chosen = std::getenv("TARNWICK_E2E_CALENDAR_BINARY");
  return chosen != nullptr ? chosen : TARNWICK_CALENDAR_BINARY;
}

namespace {

// The program's argument list. A launcher (Wine, for the Windows programs) starts the binary with the
// arguments after it. Wine gives Windows programs the PATH of its own settings, not ours: a PATH the test
// chooses is set by a batch file, written into `batchDirectory`, that then starts the program with the
// arguments.
std::vector<std::string> commandLine(const std::string& binary, const RunOptions& options,
                                     std::optional<ScratchDirectory>& batchDirectory) {
  std::vector<std::string> arguments;
  // Matters only with a launcher; otherwise the chosen PATH reaches the program through the
  // environment startChild builds.
  const auto chosenPath = std::find_if(options.extraEnvironment.begin(), options.extraEnvironment.end(),
                                       [](const std::string& entry) { return entry.starts_with("PATH="); });
  if (const char* launcher = std::getenv("TARNWICK_E2E_LAUNCHER")) {
    arguments.emplace_back(launcher);
    if (chosenPath != options.extraEnvironment.end()) {
      std::string start = "@\"" + hostPath(binary) + "\"";
      for (const std::string& argument : options.arguments) {
        start += ' ';
        start += batchArgument(argument);
      }
      batchDirectory.emplace();
      // The '@' signs keep cmd from echoing the lines into the output under test, and the last
      // line hands on the program's exit status as cmd's own.
      batchDirectory->write("run.bat",
                            "@set \"" + *chosenPath + "\"\r\n" + start + "\r\n@exit /b %errorlevel%\r\n");
      // By its full name: a cmd.bat in the working folder must not stand in for it.
      arguments.insert(arguments.end(), {"C:\\windows\\system32\\cmd.exe", "/c",
                                         hostPath(batchDirectory->path() / "run.bat")});
      return arguments;
    }
  }
  arguments.push_back(binary);
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  return arguments;
}

// The child's standard streams; each pair is a pipe's read and write end.
struct ChildPipes {
  int input[2];
  int output[2];
  int error[2];
};

pid_t startChild(std::vector<std::string> arguments, const std::filesystem::path& workingDirectory,
                 const std::vector<std::string>& extraEnvironment, const ChildPipes& pipes) {
  // Built before the fork, so the child needs no allocation between fork and execve. argv and envp
  // point into these strings, which must stay unchanged until then.
  std::vector<std::string> environment = mergedEnvironment(extraEnvironment);
  std::vector<char*> argv, envp;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipes.input[0], STDIN_FILENO);
    dup2(pipes.output[1], STDOUT_FILENO);
    dup2(pipes.error[1], STDERR_FILENO);
    // _exit leaves the parent's exit handlers and copied stdio buffers alone. Status 126 means the
    // directory could not be entered, 127 that execve failed. As execve searches no PATH and
    // follows chdir, a relative program path is resolved in the working directory.
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    execve(arguments.front().c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held these write ends, its reads would never see the end of the child's
  // output.
  close(pipes.input[0]);
  close(pipes.output[1]);
  close(pipes.error[1]);
  return pid;
}

// Feeds the child its input (at once or after the delay), reads both of its outputs until they close,
// sends the chosen signal once the output shows the chosen text, and kills the child at the deadline.
void converse(pid_t pid, const ChildPipes& pipes, const RunOptions& options, RunResult& result) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + options.timeout;
  bool inputWritten = false;
  const auto writeInput = [&] {
    // Writing to a child that has closed its input then fails with an error, which ends the loop,
    // instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    std::string_view rest = options.standardInput;
    while (!rest.empty()) {
      const ssize_t n = write(pipes.input[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    if (!options.keepInputOpen) close(pipes.input[1]);
    inputWritten = true;
  };
  // Without a delay the input goes out before the loop, and inputReady is never asked.
  if (options.inputDelay.count() == 0) writeInput();
  const auto inputDue = [&](std::chrono::steady_clock::time_point now) {
    return now - start >= options.inputDelay || (options.inputReady && options.inputReady());
  };

  bool outputOpen = true, errorOpen = true, signalSent = false;
  while (outputOpen || errorOpen) {
    const auto now = std::chrono::steady_clock::now();
    // Asked before the deadline check and not again once the signal is sent, so a callback may
    // itself run another program. Without signalReady, an empty signalAfterOutput matches at once.
    if (options.signalToSend != 0 && !signalSent &&
        (options.signalReady ? options.signalReady()
                             : result.standardOutput.find(options.signalAfterOutput) != std::string::npos)) {
      kill(pid, options.signalToSend);
      signalSent = true;
    }
    if (now >= deadline) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    if (!inputWritten && inputDue(now)) writeInput();
    // poll skips a negative descriptor, so a closed stream is left out while the other is still
    // read.
    pollfd fds[2] = {{outputOpen ? pipes.output[0] : -1, POLLIN, 0},
                     {errorOpen ? pipes.error[0] : -1, POLLIN, 0}};
    // The 20 ms limit brings the loop back to the callbacks and the deadline when the child is
    // silent.
    poll(fds, 2, 20);
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        (i == 0 ? outputOpen : errorOpen) = false;
      } else {
        (i == 0 ? result.standardOutput : result.standardError).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  // writeInput has already closed this end unless the input was kept open or never written; a
  // second close could hit a descriptor reused since.
  if (!inputWritten || options.keepInputOpen) close(pipes.input[1]);
  close(pipes.output[0]);
  close(pipes.error[0]);
}

}  // namespace

// Returns the first match as a pointer, not a copy, so the document must outlive it.
const config::JsonValue* taskOf(const config::JsonValue& document, int id) {
  const config::JsonValue* tasks = document.find("tasks");
  if (tasks == nullptr || !tasks->isArray()) return nullptr;
  for (const config::JsonValue& task : tasks->asArray()) {
    const config::JsonValue* taskId = task.find("id");
    if (taskId != nullptr && taskId->isNumber() && taskId->asNumber() == id) return &task;
  }
  return nullptr;
}

RunResult runBinary(const std::string& binary, const std::filesystem::path& workingDirectory,
                    const RunOptions& options) {
  ChildPipes pipes{};
  // O_CLOEXEC keeps these pipes out of other programs started meanwhile, such as by inputReady,
  // which would otherwise hold them open. The copies dup2 makes lack the flag and survive execve.
  if (pipe2(pipes.input, O_CLOEXEC) != 0 || pipe2(pipes.output, O_CLOEXEC) != 0 ||
      pipe2(pipes.error, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  // Declared here so that the batch file exists until the child has been waited for.
  std::optional<ScratchDirectory> batchDirectory;
  const pid_t pid = startChild(commandLine(binary, options, batchDirectory), workingDirectory,
                               options.extraEnvironment, pipes);
  if (options.started) options.started(pid);
  RunResult result;
  // Comes before waitpid because a child blocked on a full output pipe would never exit. After a
  // timeout the SIGKILL normally shows up as status 128 + 9 = 137.
  converse(pid, pipes, options, result);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace tarnwick::e2e
