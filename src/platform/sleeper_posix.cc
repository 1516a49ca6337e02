#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/process_end.h"
#include "platform/sleeper.h"

namespace tarnwick::platform {
namespace {

// A timer on the realtime clock, armed at the deadline and cancelled by any setting of that clock, and an
// event counter for wake(), both watched by one poll.
class TimerSleeper final : public Sleeper {
 public:
  TimerSleeper(int timer, int wakeEvent) : timer_(timer), wakeEvent_(wakeEvent) {}
  ~TimerSleeper() override {
    ::close(timer_);
    ::close(wakeEvent_);
  }
  TimerSleeper(const TimerSleeper&) = delete;
  TimerSleeper& operator=(const TimerSleeper&) = delete;

  WakeReason sleepUntil(WallTime deadline) override {
    if (!arm(deadline)) return WakeReason::kClockSet;
    std::array<pollfd, 2> watched{{{wakeEvent_, POLLIN, 0}, {timer_, POLLIN, 0}}};
    for (;;) {
      if (::poll(watched.data(), watched.size(), -1) >= 0) break;
      if (errno != EINTR) fatalStop(systemError("poll", {}, errno).text);
    }
    if (watched[0].revents != 0) {
      std::uint64_t wakes = 0;
      static_cast<void>(::read(wakeEvent_, &wakes, sizeof wakes));  // resets the count
      return WakeReason::kWoken;
    }
    std::uint64_t expirations = 0;
    const bool clockSet = ::read(timer_, &expirations, sizeof expirations) < 0 && errno == ECANCELED;
    return clockSet ? WakeReason::kClockSet : WakeReason::kDeadline;
  }

  void wake() override {
    const std::uint64_t one = 1;
    // The count only saturates after 2^64 - 2 wakes that nobody took; a wake is never lost before that.
    static_cast<void>(::write(wakeEvent_, &one, sizeof one));
  }

 private:
  // Arms the timer at the deadline; false when the clock has been set since the timer was last armed.
  bool arm(WallTime deadline) {
    // An instant before 1970 cannot be given, and a zero one would disarm the timer: both are as past as
    // the first nanosecond after 1970.
    const std::int64_t nanoseconds = std::max<std::int64_t>(deadline.time_since_epoch().count(), 1);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    constexpr int kFlags = TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET;
    if (::timerfd_settime(timer_, kFlags, &when, nullptr) == 0) return true;
    if (errno == ECANCELED) return false;
    fatalStop(systemError("timerfd_settime", {}, errno).text);
  }

  const int timer_;
  const int wakeEvent_;
};

}  // namespace

std::expected<std::unique_ptr<Sleeper>, Error> wallClockSleeper() {
  const int timer = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer < 0) return std::unexpected(systemError("timerfd_create", {}, errno));
  const int wakeEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeEvent < 0) {
    const int error = errno;
    ::close(timer);
    return std::unexpected(systemError("eventfd", {}, error));
  }
  return std::make_unique<TimerSleeper>(timer, wakeEvent);
}

}  // namespace tarnwick::platform
