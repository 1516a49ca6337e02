#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process_end.h"

namespace tarnwick::platform {
namespace {

extern "C" void endOnInterrupt(int) { _exit(2); }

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

void endProcessAtOnce(int status) { std::_Exit(status); }

void installInterruptHandling() {
  struct sigaction action {};
  action.sa_handler = endOnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace tarnwick::platform
