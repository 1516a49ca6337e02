/*
 * Takes one count from zero up to two, back down, and through a second round, checking after each
 * step which of the signals taken so far are raised.
 */
#include "schedule/waitable_count.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tarnwick::schedule {
namespace {

// Waiting for zero seconds polls the signal without blocking, so an unraised one gives false.
bool raised(const std::shared_future<void>& signal) {
  return signal.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST(WaitableCountTest, SignalsRiseWhenTheCountFallsToZeroAndNotBefore) {
  WaitableCount count;
  EXPECT_TRUE(raised(count.whenZero()));

  count.add(2);
  const std::shared_future<void> first = count.whenZero();
  count.remove();
  // The count is one here, so this signal joins the first in waiting.
  const std::shared_future<void> second = count.whenZero();
  EXPECT_FALSE(raised(first));
  EXPECT_FALSE(raised(second));
  count.remove();
  EXPECT_TRUE(raised(first));
  EXPECT_TRUE(raised(second));

  // A signal taken in a later round waits for that round only.
  count.add(1);
  const std::shared_future<void> third = count.whenZero();
  EXPECT_FALSE(raised(third));
  count.remove();
  EXPECT_TRUE(raised(third));
}

}  // namespace
}  // namespace tarnwick::schedule
