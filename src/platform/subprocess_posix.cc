#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>

#include "platform/subprocess.h"

extern char** environ;

namespace tarnwick::platform {
namespace {

struct SignalName {
  int number;
  std::string_view name;
};

// The readable names under which a run ended by a signal is reported.
constexpr SignalName kSignalNames[] = {
    {SIGHUP, "hangup"},
    {SIGINT, "interrupt"},
    {SIGQUIT, "quit"},
    {SIGILL, "illegal instruction"},
    {SIGTRAP, "trace/breakpoint trap"},
    {SIGABRT, "aborted"},
    {SIGBUS, "bus error"},
    {SIGFPE, "floating point exception"},
    {SIGKILL, "killed"},
    {SIGUSR1, "user defined signal 1"},
    {SIGSEGV, "segmentation fault"},
    {SIGUSR2, "user defined signal 2"},
    {SIGPIPE, "broken pipe"},
    {SIGALRM, "alarm clock"},
    {SIGTERM, "terminated"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "stack fault"},
#endif
    {SIGCHLD, "child exited"},
    {SIGCONT, "continued"},
    {SIGSTOP, "stopped (signal)"},
    {SIGTSTP, "stopped"},
    {SIGTTIN, "stopped (tty input)"},
    {SIGTTOU, "stopped (tty output)"},
    {SIGURG, "urgent i/o condition"},
    {SIGXCPU, "cpu time limit exceeded"},
    {SIGXFSZ, "file size limit exceeded"},
    {SIGVTALRM, "virtual timer expired"},
    {SIGPROF, "profiling timer expired"},
    {SIGWINCH, "window changed"},
    {SIGIO, "i/o possible"},
#ifdef SIGPWR
    {SIGPWR, "power failure"},
#endif
    {SIGSYS, "bad system call"},
};

std::string signalName(int number) {
  for (const SignalName& entry : kSignalNames) {
    if (entry.number == number) return std::string(entry.name);
  }
  return "signal " + std::to_string(number);
}

// Moves a descriptor above the standard three, so that setting up the child's 0, 1 and 2 cannot clobber it.
int aboveStandardDescriptors(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

// The descriptors of the output pipe, closed when the run is done with them.
class OutputPipe {
 public:
  OutputPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      error_ = errno;
      return;
    }
    read_ = aboveStandardDescriptors(ends[0]);
    write_ = aboveStandardDescriptors(ends[1]);
    if (read_ < 0 || write_ < 0) error_ = errno;
  }
  ~OutputPipe() {
    closeRead();
    closeWrite();
  }
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  int error() const { return error_; }
  int readEnd() const { return read_; }
  int writeEnd() const { return write_; }
  void closeRead() {
    if (read_ >= 0) close(read_);
    read_ = -1;
  }
  void closeWrite() {
    if (write_ >= 0) close(write_);
    write_ = -1;
  }

 private:
  int read_ = -1;
  int write_ = -1;
  int error_ = 0;
};

// What the child needs besides its arguments: standard input on the null device, the pipe as standard
// output and standard error, SIGPIPE and the signal mask back at their defaults (this process ignores
// SIGPIPE, and a run's thread may block signals), and when asked a process group of its own.
class SpawnSetup {
 public:
  SpawnSetup(int outputFd, bool ownGroup) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    error_ = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error_ == 0) error_ = posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO);
    if (error_ == 0) error_ = posix_spawn_file_actions_adddup2(&actions_, outputFd, STDERR_FILENO);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t mask;
    sigemptyset(&mask);
    if (error_ == 0) error_ = posix_spawnattr_setsigdefault(&attributes_, &defaults);
    if (error_ == 0) error_ = posix_spawnattr_setsigmask(&attributes_, &mask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
      flags |= POSIX_SPAWN_SETPGROUP;
      if (error_ == 0) error_ = posix_spawnattr_setpgroup(&attributes_, 0);  // the child's own ID
    }
    if (error_ == 0) error_ = posix_spawnattr_setflags(&attributes_, flags);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int error() const { return error_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  int error_ = 0;
};

using std::chrono::steady_clock;

// Appends everything readable from `fd` until its end, straight into the string, or until `deadline` when one
// is given; true when the end was reached. Most runs write little, so reading starts small and the chunk
// grows while reads fill it. A read error ends the output there.
bool readUntil(int fd, std::string& output, std::optional<steady_clock::time_point> deadline = std::nullopt) {
  constexpr size_t kLargestChunk = 64 * 1024;
  size_t chunk = 4096;
  for (;;) {
    if (deadline) {
      // Waits for something to read; only with a deadline, so that a run without one reads as it always has.
      // A program that writes without a pause must not outrun its deadline either.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd readable{fd, POLLIN, 0};
      const int ready = poll(&readable, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX)));
      if (ready == 0) continue;  // the deadline, or a part of a wait longer than poll takes
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return true;
    }
    const size_t used = output.size();
    output.resize(used + chunk);
    ssize_t count = 0;
    do {
      count = read(fd, output.data() + used, chunk);
    } while (count < 0 && errno == EINTR);
    output.resize(used + static_cast<size_t>(count > 0 ? count : 0));
    if (count <= 0) return true;
    if (static_cast<size_t>(count) == chunk && chunk < kLargestChunk) chunk *= 2;
  }
}

// Waits for the child to end; the error when waiting fails.
std::optional<Error> reap(pid_t child, int& status, const std::string& programFile) {
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return systemError("wait", {programFile}, errno);
  }
  return std::nullopt;
}

// Whether the child, its output closed, ends before the deadline (then reaped, `status` set). Its output
// mostly closes as it ends, so this is seldom more than one look.
bool exitsBefore(pid_t child, steady_clock::time_point deadline, int& status, bool& reaped) {
  for (;;) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) {
      reaped = ended == child;
      return true;
    }
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds{10});
  }
}

// Ends the process group of a run past its time limit while reading what it still writes: SIGTERM, then
// SIGKILL two seconds later to whatever is left, and reading for at most one more second once nothing of
// the group is left. The group's leader is reaped here (`status` set) as soon as it ends.
void endGroup(pid_t group, int fd, std::string& output, int& status, bool& reaped) {
  kill(-group, SIGTERM);
  const auto killAt = steady_clock::now() + std::chrono::seconds{2};
  const auto groupLeft = [&] {
    if (!reaped && waitpid(group, &status, WNOHANG) == group) reaped = true;
    return kill(-group, 0) == 0;
  };
  while (groupLeft()) {
    if (steady_clock::now() >= killAt) {
      kill(-group, SIGKILL);
      break;
    }
    // Checked every tenth of a second: the pipe may stay open after the group has gone.
    if (readUntil(fd, output, std::min(killAt, steady_clock::now() + std::chrono::milliseconds{100}))) return;
  }
  readUntil(fd, output, steady_clock::now() + std::chrono::seconds{1});
}

// The outcome of a status from waitpid, which without WUNTRACED reports only ended children.
std::optional<Error> outcomeOf(int status) {
  if (WIFSIGNALED(status)) return Error{"signal: " + signalName(WTERMSIG(status))};
  const int code = WEXITSTATUS(status);
  if (code == 0) return std::nullopt;
  return Error{"exit status " + std::to_string(code)};
}

}  // namespace

bool isProgramFile(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  return S_ISREG(status.st_mode) && (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

namespace {

SubprocessResult run(const std::string& programFile, const std::vector<std::string>& arguments,
                     std::optional<std::chrono::nanoseconds> limit) {
  SubprocessResult result;
  const auto startFailure = [&](int errorNumber) {
    result.error = systemError("fork/exec", {programFile}, errorNumber);
    return result;
  };

  OutputPipe pipe;
  if (pipe.error() != 0) return startFailure(pipe.error());
  SpawnSetup setup(pipe.writeEnd(), limit.has_value());
  if (setup.error() != 0) return startFailure(setup.error());

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  const steady_clock::time_point start = steady_clock::now();
  pid_t child = 0;
  const int spawnError =
      posix_spawn(&child, programFile.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
  // Our copy of the write end must go before reading, or the pipe would never reach its end.
  pipe.closeWrite();
  if (spawnError != 0) return startFailure(spawnError);

  int status = 0;
  bool reaped = false;
  if (!limit) {
    readUntil(pipe.readEnd(), result.output);
  } else if (!readUntil(pipe.readEnd(), result.output, start + *limit) ||
             !exitsBefore(child, start + *limit, status, reaped)) {
    result.timedOut = true;
    endGroup(child, pipe.readEnd(), result.output, status, reaped);
  }
  pipe.closeRead();

  if (!reaped) {
    if (std::optional<Error> failed = reap(child, status, programFile)) {
      result.error = std::move(failed);
      return result;
    }
  }
  result.error = outcomeOf(status);
  return result;
}

}  // namespace

SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments) {
  return run(programFile, arguments, std::nullopt);
}

SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments,
                               std::chrono::nanoseconds limit) {
  return run(programFile, arguments, limit);
}

}  // namespace tarnwick::platform
