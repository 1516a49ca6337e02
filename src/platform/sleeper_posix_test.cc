#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/sleeper.h"

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;

// Setting the clock needs the right to (root, or CAP_SYS_TIME) and touches every program of the machine, so
// the test runs only when TARNWICK_TEST_SET_CLOCK asks for it. The clock is set to its own reading, a step
// of a few microseconds, which is a setting all the same. (On Windows the timer itself follows the clock.)
TEST(WallClockSleeperTest, SettingTheClockEndsTheSleep) {
  if (std::getenv("TARNWICK_TEST_SET_CLOCK") == nullptr) {
    GTEST_SKIP() << "set TARNWICK_TEST_SET_CLOCK=1 (as root) to let this test set the machine's clock";
  }
  auto sleeper = wallClockSleeper();
  ASSERT_TRUE(sleeper.has_value()) << sleeper.error().text;
  std::thread setter([] {
    std::this_thread::sleep_for(50ms);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    EXPECT_EQ(clock_settime(CLOCK_REALTIME, &now), 0);
  });
  const auto start = std::chrono::steady_clock::now();
  // A sleep that missed the setting ends on its deadline instead, and fails the test.
  EXPECT_EQ((*sleeper)->sleepUntil(systemClock().now() + 5s), WakeReason::kClockSet);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  setter.join();
}

}  // namespace
}  // namespace tarnwick::platform
