#include "platform/sleeper.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

TEST(SteadySleeperTest, SleepsForItsDurationWhenNobodyWakesIt) {
  SteadySleeper sleeper;
  const steady_clock::time_point start = steady_clock::now();
  sleeper.sleepFor(30ms);
  EXPECT_GE(steady_clock::now() - start, 30ms);
}

TEST(SteadySleeperTest, WakeEndsTheSleepInProgress) {
  SteadySleeper sleeper;
  std::thread waker([&sleeper] {
    std::this_thread::sleep_for(20ms);
    sleeper.wake();
  });
  const steady_clock::time_point start = steady_clock::now();
  sleeper.sleepFor(1h);
  EXPECT_LT(steady_clock::now() - start, 10s);
  waker.join();
}

// A wake that finds nobody asleep ends the next sleep, and only that one, however many came before it.
TEST(SteadySleeperTest, WakeBeforeASleepEndsTheNextSleepOnly) {
  SteadySleeper sleeper;
  sleeper.wake();
  sleeper.wake();
  const steady_clock::time_point start = steady_clock::now();
  sleeper.sleepFor(1h);
  EXPECT_LT(steady_clock::now() - start, 10s);
  sleeper.sleepFor(30ms);
  EXPECT_GE(steady_clock::now() - start, 30ms);
}

}  // namespace
}  // namespace tarnwick::platform
