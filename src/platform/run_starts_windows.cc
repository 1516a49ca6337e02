#include "platform/run_starts_windows.h"

#include <windows.h>

#include <atomic>

#include "platform/process_end.h"

namespace tarnwick::platform {
namespace {

// A start counts itself before it looks whether the process is ending, and the end marks the process as
// ending before it counts the starts: one of the two always sees the other.
std::atomic<int> startsUnderWay{0};

}  // namespace

bool beginRunStart() {
  startsUnderWay.fetch_add(1);
  if (!processIsEnding()) return true;
  startsUnderWay.fetch_sub(1);
  return false;
}

void finishRunStart() { startsUnderWay.fetch_sub(1); }

void awaitRunStarts() {
  const auto giveUpAt = std::chrono::steady_clock::now() + kRunStartWait;
  while (startsUnderWay.load() > 0 && std::chrono::steady_clock::now() < giveUpAt) Sleep(1);
}

}  // namespace tarnwick::platform
