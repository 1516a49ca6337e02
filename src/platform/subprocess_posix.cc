#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/child_environment.h"
#include "platform/process_end.h"
#include "platform/process_group_posix.h"
#include "platform/run_deadline.h"
#include "platform/subprocess.h"
#include "platform/thread.h"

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
// output and standard error, its working directory when it has one of its own, SIGPIPE and the signal mask
// back at their defaults (this process ignores SIGPIPE, and a run's thread may block signals), and when
// asked a process group of its own.
class SpawnSetup {
 public:
  SpawnSetup(int outputFd, const std::string& workingDirectory, bool ownGroup) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    error_ = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error_ == 0) error_ = posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO);
    if (error_ == 0) error_ = posix_spawn_file_actions_adddup2(&actions_, outputFd, STDERR_FILENO);
    if (error_ == 0 && !workingDirectory.empty()) {
      error_ = posix_spawn_file_actions_addchdir_np(&actions_, workingDirectory.c_str());
    }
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

// The environment a child starts with: this process's own, or, when the setting changes variables, a copy
// with the changes on top. Its entries stay where they are while the object lives.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const EnvironmentVariables& changes) {
    if (changes.empty()) return;
    std::vector<std::string> current;
    for (char** entry = environ; *entry != nullptr; ++entry) current.emplace_back(*entry);
    entries_ = environmentWithChanges(std::move(current), changes, std::equal_to<std::string_view>());
    pointers_.reserve(entries_.size() + 1);
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  // The list posix_spawn takes, ended by a null pointer.
  char* const* get() const { return pointers_.empty() ? environ : pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// The error number that makes `directory` unfit to start a child in: that of a failed look-up, or ENOTDIR
// for anything but a directory (links followed); 0 when it is fit, as "" (this process's own) always is.
int workingDirectoryError(const std::string& directory) {
  if (directory.empty()) return 0;
  struct stat status {};
  if (stat(directory.c_str(), &status) != 0) return errno;
  return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

using std::chrono::steady_clock;
using OutputObserver = std::function<void(std::string_view)>;

// Appends what one read of `fd` gives straight into the string; false at the end of the pipe or at a read
// error, which ends the output there; `observer`, when there is one, is given what was read. Most runs write
// little, so `chunk` starts small and grows while reads fill it.
bool readChunk(int fd, std::string& output, std::size_t& chunk, const OutputObserver& observer) {
  constexpr std::size_t kLargestChunk = 64 * 1024;
  const std::size_t used = output.size();
  output.resize(used + chunk);
  ssize_t count = 0;
  do {
    count = read(fd, output.data() + used, chunk);
  } while (count < 0 && errno == EINTR);
  output.resize(used + static_cast<std::size_t>(count > 0 ? count : 0));
  if (count <= 0) return false;
  if (observer) observer(std::string_view(output).substr(used));
  if (static_cast<std::size_t>(count) == chunk && chunk < kLargestChunk) chunk *= 2;
  return true;
}

// Appends everything readable from `fd` until its end.
void readToEnd(int fd, std::string& output, const OutputObserver& observer) {
  std::size_t chunk = 4096;
  while (readChunk(fd, output, chunk, observer)) {
  }
}

// Waits for the child to end; the error when waiting fails.
std::optional<Error> reap(pid_t child, int& status, const std::string& programFile) {
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return systemError("wait", {programFile}, errno);
  }
  return std::nullopt;
}

// A descriptor that becomes readable when the process ends, or none where the system has no such thing
// (Linux before 5.3): then the run looks every tenth of a second.
class ProcessDescriptor {
 public:
  explicit ProcessDescriptor(pid_t process) : fd_(static_cast<int>(syscall(SYS_pidfd_open, process, 0))) {}
  ~ProcessDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  ProcessDescriptor(const ProcessDescriptor&) = delete;
  ProcessDescriptor& operator=(const ProcessDescriptor&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

// Whether the process has ended. It is not reaped: while its zombie lasts, its number, which is also its
// group's, cannot go to another process, so a signal to the group never strikes a stranger.
bool hasEnded(pid_t process) {
  siginfo_t info{};
  int result = 0;
  do {
    result = waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  return result < 0 || info.si_pid == process;
}

// A run under a time limit, whose command leads a process group of its own. One loop waits for the output,
// the end of the command and the next instant at once, in one of four stages:
//   running      until the limit; a command that has ended with its output closed is done;
//   terminating  SIGTERM sent to the group at the limit; SIGKILL two seconds later unless the whole group
//                has gone before (the end of the output alone proves nothing: it may have been redirected);
//   killed       SIGKILL sent; the run reports once the group has ended, at most one second later, whatever
//                is left;
//   draining     the group has gone; what its output still gives is read for at most one second (a process
//                that left the group may hold it open).
// The limit is reckoned from the start once: a command that closes its output early is still ended at it.
class TimedRun {
 public:
  TimedRun(pid_t child, int output, std::optional<steady_clock::time_point> deadline,
           const OutputObserver& observer)
      : child_(child), output_(output), deadline_(deadline), observer_(observer) {}
  TimedRun(const TimedRun&) = delete;
  TimedRun& operator=(const TimedRun&) = delete;

  // Runs the loop to its end; the output read and whether the limit ended the run.
  void wait(std::string& output, bool& timedOut) {
    for (;;) {
      if (!leaderEnded_ && (leaderExited_ || processFd_.get() < 0)) leaderEnded_ = hasEnded(child_);
      leaderExited_ = false;
      const steady_clock::time_point now = steady_clock::now();
      std::optional<steady_clock::time_point> wakeAt;
      switch (stage_) {
        case Stage::kRunning:
          if (leaderEnded_ && !outputOpen_) return;
          if (deadline_ && now >= *deadline_) {
            timedOut = true;
            kill(-child_, SIGTERM);
            stage_ = Stage::kTerminating;
            stageEnd_ = now + std::chrono::seconds{2};
            continue;
          }
          wakeAt = deadline_;
          break;
        case Stage::kTerminating:
          if (leaderEnded_ && !groupHasLiveMember(child_)) {
            stage_ = Stage::kDraining;
            stageEnd_ = now + std::chrono::seconds{1};
            continue;
          }
          if (now >= stageEnd_) {
            kill(-child_, SIGKILL);
            stage_ = Stage::kKilled;
            stageEnd_ = now + std::chrono::seconds{1};
            continue;
          }
          // Nothing announces the end of the group's last member: look every tenth of a second.
          wakeAt = leaderEnded_ ? std::min(stageEnd_, now + kLookAgain) : stageEnd_;
          break;
        case Stage::kKilled:
          if (now >= stageEnd_) return;
          if (leaderEnded_ && !outputOpen_) {
            // The output closes as a killed member begins to exit, a moment before it has ended.
            if (!groupHasLiveMember(child_)) return;
            wakeAt = std::min(stageEnd_, now + kLookSoon);
            break;
          }
          wakeAt = stageEnd_;
          break;
        case Stage::kDraining:
          if (!outputOpen_ || now >= stageEnd_) return;
          wakeAt = stageEnd_;
          break;
      }
      waitUntil(wakeAt, now, output);
    }
  }

  bool leaderEnded() const { return leaderEnded_; }

 private:
  enum class Stage { kRunning, kTerminating, kKilled, kDraining };
  static constexpr std::chrono::milliseconds kLookAgain{100};
  static constexpr std::chrono::milliseconds kLookSoon{5};  // after SIGKILL, the end is a matter of moments

  // Waits for output, the end of the leader or `wakeAt`, whichever comes first, and reads what came.
  void waitUntil(std::optional<steady_clock::time_point> wakeAt, steady_clock::time_point now,
                 std::string& output) {
    pollfd watched[2];
    nfds_t count = 0;
    if (outputOpen_) watched[count++] = pollfd{output_, POLLIN, 0};
    const bool watchLeader = !leaderEnded_ && processFd_.get() >= 0;
    if (watchLeader) watched[count++] = pollfd{processFd_.get(), POLLIN, 0};
    if (!leaderEnded_ && !watchLeader)
      wakeAt = wakeAt ? std::min(*wakeAt, now + kLookAgain) : now + kLookAgain;
    int timeout = -1;  // no limit in practice: wait for the command alone
    if (wakeAt) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now).count();
      timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, INT32_MAX));  // longer waits in parts
    }
    if (poll(watched, count, timeout) <= 0) return;  // the instant, or a signal: look again
    if (outputOpen_ && watched[0].revents != 0) outputOpen_ = readChunk(output_, output, chunk_, observer_);
    if (watchLeader && watched[count - 1].revents != 0) leaderExited_ = true;
  }

  const pid_t child_;       // the shell, which leads the group: its number is the group's
  const int output_;        // the read end of the pipe
  bool outputOpen_ = true;  // until the pipe reaches its end
  const std::optional<steady_clock::time_point> deadline_;
  const OutputObserver& observer_;
  const ProcessDescriptor processFd_{child_};
  std::size_t chunk_ = 4096;
  Stage stage_ = Stage::kRunning;
  steady_clock::time_point stageEnd_;
  bool leaderExited_ = false;  // the descriptor of the leader said it has ended
  bool leaderEnded_ = false;
};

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
                     std::optional<std::chrono::nanoseconds> limit, const ChildSetting& setting) {
  SubprocessResult result;
  // Checked before anything starts, so that a missing directory is named as such rather than as a program
  // that cannot be started.
  if (const int directoryError = workingDirectoryError(setting.workingDirectory)) {
    result.error = systemError("chdir", {setting.workingDirectory}, directoryError);
    return result;
  }
  const auto startFailure = [&](int errorNumber) {
    result.error = systemError("fork/exec", {programFile}, errorNumber);
    return result;
  };
  // The child enters its directory before the program is looked for: a relative path must lead where it
  // leads from here, as it does on Windows.
  std::string program = programFile;
  if (!setting.workingDirectory.empty() && !programFile.starts_with('/')) {
    std::error_code failure;
    program = std::filesystem::absolute(programFile, failure).string();
    if (failure) return startFailure(failure.value());
  }

  OutputPipe pipe;
  if (pipe.error() != 0) return startFailure(pipe.error());
  SpawnSetup setup(pipe.writeEnd(), setting.workingDirectory, limit.has_value());
  if (setup.error() != 0) return startFailure(setup.error());
  const ChildEnvironment environment(setting.environment);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // A timed run's group is listed before its process can exist, so that no end of the program passes it by.
  std::optional<ListedGroup> listed;
  if (limit) {
    listed.emplace();
    if (!listed->taken()) awaitProcessEnd();  // the end has begun: nothing starts
  }
  const steady_clock::time_point start = steady_clock::now();
  pid_t child = 0;
  const int spawnError = posix_spawn(&child, program.c_str(), setup.actions(), setup.attributes(),
                                     argv.data(), environment.get());
  if (listed && spawnError == 0) listed->fillIn(child);
  // Our copy of the write end must go before reading, or the pipe would never reach its end.
  pipe.closeWrite();
  if (spawnError != 0) return startFailure(spawnError);

  int status = 0;
  if (!limit) {
    readToEnd(pipe.readEnd(), result.output, setting.outputObserver);
  } else {
    TimedRun run(child, pipe.readEnd(), deadlineAfter(start, *limit), setting.outputObserver);
    run.wait(result.output, result.timedOut);
    // The end of the program may be what ended the command: the group stays listed, so that the end goes on
    // to reach what is left of it, and the run is abandoned like every other.
    if (processIsEnding()) awaitProcessEnd();
    listed.reset();
    if (!run.leaderEnded()) {
      // Killed, yet not gone within a second (stuck in the kernel): reaped whenever it goes, off this run.
      const auto reaper = [child] { waitpid(child, nullptr, 0); };
      if (!startDetachedThread("reap", reaper, 64 * 1024)) reaper();
      return result;
    }
  }
  pipe.closeRead();

  if (std::optional<Error> failed = reap(child, status, programFile)) {
    result.error = std::move(failed);
    return result;
  }
  result.error = outcomeOf(status);
  result.exitStatus = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return result;
}

}  // namespace

SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments,
                               const ChildSetting& setting) {
  return run(programFile, arguments, std::nullopt, setting);
}

SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments,
                               std::chrono::nanoseconds limit, const ChildSetting& setting) {
  return run(programFile, arguments, limit, setting);
}

}  // namespace tarnwick::platform
