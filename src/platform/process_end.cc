#include "platform/process_end.h"

#include <atomic>
#include <cstdio>

#include "platform/console.h"

namespace tarnwick::platform {
namespace {

std::atomic<bool> ending{false};

}  // namespace

bool processIsEnding() { return ending.load(); }

bool beginEnding() { return !ending.exchange(true); }

void endProcess(int status) {
  std::fflush(nullptr);
  endProcessAtOnce(status);
}

void fatalStop(std::string_view message) {
  std::string text = "panic: ";
  text += message;
  text += "\n\n";
  text += describeRunningThreads();
  writeStandardError(text);
  endProcessAtOnce(2);
}

}  // namespace tarnwick::platform
