/*
 * Keeps the process-wide mark that the end has begun, and a per-thread one telling the thread that
 * set it from latecomers; fatal stops report before they end the process.
 */
#include "platform/process_end.h"

#include <atomic>
#include <cstdio>

#include "platform/console.h"

namespace tarnwick::platform {
namespace {

std::atomic<bool> ending{false};
thread_local bool endsHere = false;
std::atomic<void (*)(std::string_view)> fatalStopRecorder{nullptr};

}  // namespace

bool processIsEnding() { return ending.load(); }

bool beginEnding() {
  // The exchange is atomic, so of two threads arriving together just one gets true.
  if (ending.exchange(true)) return false;
  endsHere = true;
  return true;
}

bool endingOnThisThread() { return endsHere; }

void endProcess(int status) {
  // endProcessAtOnce flushes nothing, so buffered output is written out first.
  std::fflush(nullptr);
  endProcessAtOnce(status);
}

void recordFatalStopsWith(void (*record)(std::string_view message)) { fatalStopRecorder.store(record); }

void fatalStop(std::string_view message) {
  if (const auto record = fatalStopRecorder.load()) record(message);
  std::string text = "panic: ";
  text += message;
  text += "\n\n";
  text += describeRunningThreads();
  writeStandardError(text);
  endProcessAtOnce(2);
}

}  // namespace tarnwick::platform
