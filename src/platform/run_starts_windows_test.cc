#include "platform/run_starts_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tarnwick::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The end waits for a start under way until it is over, and no longer than its bound for one that never is.
TEST(RunStarts, TheEndWaitsForAStartUnderWayABoundedWhile) {
  ASSERT_TRUE(beginRunStart());
  std::thread finishing([] {
    std::this_thread::sleep_for(300ms);
    finishRunStart();
  });
  Clock::time_point begun = Clock::now();
  awaitRunStarts();
  const Clock::duration waited = Clock::now() - begun;
  finishing.join();
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, kRunStartWait);

  begun = Clock::now();
  awaitRunStarts();
  EXPECT_LT(Clock::now() - begun, 250ms) << "nothing under way";

  ASSERT_TRUE(beginRunStart());
  begun = Clock::now();
  awaitRunStarts();
  EXPECT_GE(Clock::now() - begun, kRunStartWait);
  finishRunStart();
}

}  // namespace
}  // namespace tarnwick::platform
