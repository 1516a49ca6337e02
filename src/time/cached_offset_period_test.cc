#include "time/cached_offset_period.h"

#include <gtest/gtest.h>

namespace tarnwick::time {
namespace {

using namespace std::chrono;

constexpr sys_seconds kSpringChange{seconds{1'000'000}};
constexpr sys_seconds kAutumnChange{seconds{2'000'000}};

// Three offset periods, -1 h until the spring change, +1 h up to the autumn change, then +2 h; counts how
// often it is asked.
class CountingZone final : public TimeZone {
 public:
  OffsetPeriod periodAt(sys_seconds instant) const override {
    ++queries;
    if (instant < kSpringChange) return {-1h, sys_seconds::min(), kSpringChange};
    if (instant < kAutumnChange) return {1h, kSpringChange, kAutumnChange};
    return {2h, kAutumnChange, sys_seconds::max()};
  }
  std::string_view name() const override { return "Test/Counting"; }

  mutable int queries = 0;
};

TEST(CachedOffsetPeriodTest, AsksTheZoneOnlyOutsideThePeriodFoundLast) {
  struct Step {
    sys_seconds instant;
    seconds offset;
    int queries;  // the zone's queries so far
  };
  const Step steps[] = {
      {kSpringChange, 1h, 1},  // the first use asks, also at a period's first instant
      {kSpringChange + 10s, 1h, 1}, {kAutumnChange - 1s, 1h, 1},  // the period's last instant
      {kAutumnChange, 2h, 2},                                     // its end belongs to the next period
      {kAutumnChange - 1s, 1h, 3},                                // before the begin of the period found last
      {kSpringChange, 1h, 3},       {kSpringChange - 1s, -1h, 4}, {sys_seconds{seconds{0}}, -1h, 4},
  };
  CountingZone zone;
  CachedOffsetPeriod cache(zone);
  for (const Step& step : steps) {
    const sys_seconds::rep at = step.instant.time_since_epoch().count();
    EXPECT_EQ(cache.periodAt(step.instant).offset, step.offset) << at;
    EXPECT_EQ(zone.queries, step.queries) << at;
  }
}

TEST(CachedOffsetPeriodTest, FirstUseAtTheEpochAsksTheZone) {
  // The epoch lies in the first period, whose offset is not zero: an empty cache must not pass for one.
  CountingZone zone;
  CachedOffsetPeriod cache(zone);
  EXPECT_EQ(cache.toLocal(sys_seconds{seconds{0}}), local_seconds{-1h});
  EXPECT_EQ(cache.toLocal(kAutumnChange), local_seconds{kAutumnChange.time_since_epoch() + 2h});
  EXPECT_EQ(zone.queries, 2);
}

}  // namespace
}  // namespace tarnwick::time
