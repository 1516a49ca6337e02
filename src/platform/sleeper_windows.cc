#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/owned_handle_windows.h"
#include "platform/process_end.h"
#include "platform/sleeper.h"

namespace tarnwick::platform {
namespace {

// FILETIME counts 100-nanosecond ticks from 1 January 1601 (UTC), 11,644,473,600 s before 1970.
constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;

// A waitable timer set at an absolute due time, which Windows moves with every change of the system time
// and signals on resume when the time has passed while the machine slept, and an event for wake(), both in
// one wait.
class TimerSleeper final : public Sleeper {
 public:
  TimerSleeper(HANDLE timer, HANDLE wakeEvent) : timer_(timer), wakeEvent_(wakeEvent) {}

  WakeReason sleepUntil(WallTime deadline) override {
    // A positive due time is absolute; one before 1970 is past like any other.
    LARGE_INTEGER due{};
    due.QuadPart =
        kTicksFrom1601To1970 + std::max<std::int64_t>(deadline.time_since_epoch().count() / 100, 0);
    if (!SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) {
      fatalStop(systemError("SetWaitableTimer", {}, static_cast<int>(GetLastError())).text);
    }
    const HANDLE watched[] = {wakeEvent_.get(), timer_.get()};
    switch (WaitForMultipleObjects(2, watched, FALSE, INFINITE)) {
      case WAIT_OBJECT_0:
        return WakeReason::kWoken;
      case WAIT_OBJECT_0 + 1:
        return WakeReason::kDeadline;
      default:
        fatalStop(systemError("WaitForMultipleObjects", {}, static_cast<int>(GetLastError())).text);
    }
  }

  // The event resets itself when a wait takes it, so wakes before one sleep count as one.
  void wake() override { SetEvent(wakeEvent_.get()); }

 private:
  OwnedHandle timer_;
  OwnedHandle wakeEvent_;
};

}  // namespace

std::expected<std::unique_ptr<Sleeper>, Error> wallClockSleeper() {
  // A synchronization timer: the wait that takes its signal resets it.
  OwnedHandle timer(CreateWaitableTimerW(nullptr, FALSE, nullptr));
  if (timer.get() == nullptr) {
    return std::unexpected(systemError("CreateWaitableTimer", {}, static_cast<int>(GetLastError())));
  }
  OwnedHandle wakeEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (wakeEvent.get() == nullptr) {
    return std::unexpected(systemError("CreateEvent", {}, static_cast<int>(GetLastError())));
  }
  return std::make_unique<TimerSleeper>(timer.release(), wakeEvent.release());
}

}  // namespace tarnwick::platform
