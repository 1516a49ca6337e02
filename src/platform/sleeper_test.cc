#include "platform/sleeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "testing/open_handles.h"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

std::unique_ptr<Sleeper> newSleeper() {
  auto sleeper = wallClockSleeper();
  if (!sleeper) throw std::runtime_error(sleeper.error().text);
  return std::move(*sleeper);
}

TEST(WallClockSleeperTest, ADeadlineInThePastReturnsAtOnce) {
  const auto sleeper = newSleeper();
  const steady_clock::time_point start = steady_clock::now();
  EXPECT_EQ(sleeper->sleepUntil(systemClock().now() - 1s), WakeReason::kDeadline);
  EXPECT_EQ(sleeper->sleepUntil(WallTime{}), WakeReason::kDeadline);
  EXPECT_EQ(sleeper->sleepUntil(WallTime::min()), WakeReason::kDeadline);
  EXPECT_LT(steady_clock::now() - start, 5s);
}

// However the wait ends on the deadline, the wall clock has reached it by then. A machine whose clock is set
// meanwhile (a virtual machine resumed, a time service) ends a wait early for that reason: such a wait is
// tried again, a few times at most.
TEST(WallClockSleeperTest, NeverReturnsBeforeTheWallClockReachesTheDeadline) {
  const auto sleeper = newSleeper();
  int clockSettings = 0;
  for (int i = 0; i < 5; ++i) {
    WallTime deadline;
    WakeReason reason;
    do {
      deadline = systemClock().now() + 50ms;
      reason = sleeper->sleepUntil(deadline);
    } while (reason == WakeReason::kClockSet && ++clockSettings < 3);
    EXPECT_EQ(reason, WakeReason::kDeadline);
    EXPECT_GE(systemClock().now(), deadline);
  }
}

TEST(WallClockSleeperTest, WakeEndsTheSleepInProgress) {
  const auto sleeper = newSleeper();
  std::thread waker([&sleeper] {
    std::this_thread::sleep_for(20ms);
    sleeper->wake();
  });
  const steady_clock::time_point start = steady_clock::now();
  EXPECT_EQ(sleeper->sleepUntil(systemClock().now() + 1h), WakeReason::kWoken);
  EXPECT_LT(steady_clock::now() - start, 10s);
  waker.join();
}

// A wake that finds nobody asleep ends the next sleep, and only that one, however many came before it; a
// sleep with no deadline at all ends on a wake.
TEST(WallClockSleeperTest, WakeBeforeASleepEndsTheNextSleepOnly) {
  const auto sleeper = newSleeper();
  sleeper->wake();
  sleeper->wake();
  EXPECT_EQ(sleeper->sleepUntil(WallTime::max()), WakeReason::kWoken);
  const WallTime deadline = systemClock().now() + 30ms;
  EXPECT_EQ(sleeper->sleepUntil(deadline), WakeReason::kDeadline);
  EXPECT_GE(systemClock().now(), deadline);
}

TEST(WallClockSleeperTest, ManySleepsAndSleepersLeaveNothingOpen) {
  const std::size_t before = testing::openHandleCount();
  for (int i = 0; i < 100; ++i) {
    const auto sleeper = newSleeper();
    for (int j = 0; j < 10; ++j) {
      if (j % 2 == 0) sleeper->wake();
      sleeper->sleepUntil(j % 3 == 0 ? systemClock().now() + 1ms : WallTime{});
    }
  }
  EXPECT_EQ(testing::openHandleCount(), before);
}

}  // namespace
}  // namespace tarnwick::platform
