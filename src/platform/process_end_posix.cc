#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/process_end.h"
#include "platform/process_group_posix.h"

namespace tarnwick::platform {
namespace {

// An interrupt that comes while the process is already ending changes nothing: the end under way finishes.
extern "C" void endOnInterrupt(int) {
  if (!beginEnding()) return;
  endListedGroups();
  _exit(2);
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction crashHandlingBefore[std::size(kCrashSignals)];

// A crash ends the runs with a time limit, then goes on as it would have without this handler: a fault
// comes again as its instruction is retried, a signal that was sent is sent again.
extern "C" void endOnCrash(int signalNumber, siginfo_t* info, void*) {
  const int interruptedError = errno;  // the handler may return to the code it interrupted
  if (beginEnding()) endListedGroups();
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    if (kCrashSignals[i] == signalNumber) sigaction(signalNumber, &crashHandlingBefore[i], nullptr);
  }
  if (info->si_code <= 0) raise(signalNumber);
  errno = interruptedError;
}

std::string threadName(const std::string& taskId) {
  std::string name;
  if (FILE* file = std::fopen(("/proc/self/task/" + taskId + "/comm").c_str(), "re")) {
    char buffer[64];
    if (std::fgets(buffer, sizeof buffer, file) != nullptr) name = buffer;
    std::fclose(file);
  }
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

// One line per thread of the process, as far as the system tells them.
std::string describeRunningThreads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return "threads: unknown\n";
  std::string lines;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    ++count;
    lines += "thread " + std::string(entry->d_name) + " [" + threadName(entry->d_name) + "]\n";
  }
  closedir(tasks);
  return "running threads: " + std::to_string(count) + "\n" + lines;
}

void awaitProcessEnd() {
  for (;;) pause();
}

void endTimedRuns() { endListedGroups(); }

void endProcessAtOnce(int status) {
  if (beginEnding()) {
    endListedGroups();
  } else if (!endingOnThisThread()) {
    awaitProcessEnd();
  }
  std::_Exit(status);
}

void installInterruptHandling() {
  struct sigaction action {};
  action.sa_handler = endOnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
  struct sigaction crash {};
  crash.sa_sigaction = endOnCrash;
  crash.sa_flags = SA_SIGINFO;
  sigemptyset(&crash.sa_mask);
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
    sigaction(kCrashSignals[i], &crash, &crashHandlingBefore[i]);
  }
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace tarnwick::platform
