#include "tasks/catch_up.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tarnwick::tasks {
namespace {

using std::chrono::sys_seconds;
using namespace std::chrono_literals;

constexpr sys_seconds kMidnight{std::chrono::sys_days{std::chrono::year{2026} / 12 / 14}};

// What the state writes it reads back as it was; whatever else the file holds is refused with its reason.
TEST(CatchUpState, ReadsBackWhatItWroteAndRefusesAnythingElse) {
  CatchUpState state;
  state.setLastRun({"0 3 * * *", R"(echo "quoted" \ back)"}, kMidnight + 3h);
  state.setLastRun({"@every 1h", "清理日志"}, kMidnight);
  const auto read = CatchUpState::parse(state.serialize());
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->serialize(), state.serialize());
  EXPECT_EQ(read->lastRun({"0 3 * * *", R"(echo "quoted" \ back)"}), kMidnight + 3h);
  EXPECT_EQ(read->lastRun({"@every 1h", "清理日志"}), kMidnight);
  EXPECT_EQ(read->lastRun({"@every 1h", "other"}), std::nullopt);

  const struct {
    const char* text;
    const char* reason;
  } refused[] = {
      {"", "not JSON ("},
      {R"({"version":1,"catch_up":[)", "not JSON ("},
      {"[]", "not a state tarnwick wrote"},
      {R"({"catch_up":[]})", "not a state tarnwick wrote"},
      {R"({"version":"1","catch_up":[]})", "not a state tarnwick wrote"},
      {R"({"version":2,"catch_up":[]})", "a state of another version of tarnwick"},
      {R"({"version":1})", "no list of tasks"},
      {R"({"version":1,"catch_up":[{"crontab":"* * * * *","cmd":"x","last_run":1.5}]})",
       "a task entry that is not what tarnwick wrote"},
      {R"({"version":1,"catch_up":[{"crontab":"* * * * *","last_run":1}]})",
       "a task entry that is not what tarnwick wrote"},
  };
  for (const auto& c : refused) {
    const auto parsed = CatchUpState::parse(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_TRUE(parsed.error().starts_with(c.reason)) << c.text << ": " << parsed.error();
  }
}

// The missed activations lie strictly between the last run and now; the count stops past its limit, and
// the latest is the last one counted.
TEST(MissedActivations, CountsTheActivationsBetweenTheLastRunAndNow) {
  const auto nightly = schedule::parseSchedule("0 3 * * *", schedule::Model::Standard);
  const auto hourly = schedule::parseSchedule("@every 1h", schedule::Model::Standard);
  const auto everySecond = schedule::parseSchedule("* * * * * *", schedule::Model::Seconds);
  ASSERT_TRUE(nightly && hourly && everySecond);
  const struct {
    const char* what;
    const schedule::Schedule& schedule;
    sys_seconds last;
    sys_seconds now;
    std::uint32_t count;  // 0: none missed
    sys_seconds latest;
  } cases[] = {
      {"three nights", *nightly, kMidnight + 3h, kMidnight + 3 * 24h + 4h, 3, kMidnight + 3 * 24h + 3h},
      {"not yet the next night", *nightly, kMidnight + 3h, kMidnight + 24h + 2h, 0, {}},
      {"the next night is now", *nightly, kMidnight + 3h, kMidnight + 24h + 3h, 0, {}},
      {"@every counts from the last run", *hourly, kMidnight + 10min, kMidnight + 2h + 5min, 1,
       kMidnight + 1h + 10min},
      {"more than the limit", *everySecond, kMidnight, kMidnight + 1h, 1001, kMidnight + 1001s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto missed = missedActivations(c.schedule, c.last, platform::WallTime{c.now});
    if (c.count == 0) {
      EXPECT_FALSE(missed.has_value());
      continue;
    }
    ASSERT_TRUE(missed.has_value());
    EXPECT_EQ(missed->count, c.count);
    EXPECT_EQ(missed->latest, c.latest);
  }
  EXPECT_EQ(catchUpMessage({3, kMidnight}, std::chrono::local_seconds{kMidnight.time_since_epoch() + 3h}),
            "catching up: 3 missed since 2026-12-14 03:00:00");
  EXPECT_EQ(catchUpMessage({1001, kMidnight}, std::chrono::local_seconds{kMidnight.time_since_epoch()}),
            "catching up: 1000+ missed since 2026-12-14 00:00:00");
}

// The activation a catch-up runs for is the latest before now, however long the downtime: the same as a walk
// through every activation finds, at the boundaries of a second, across a change of the clocks and for a
// delay that counts from the last run.
TEST(MissedActivations, TheLatestBeforeNowWhateverTheCount) {
  const struct {
    const char* expression;
    schedule::Model model;
    sys_seconds last;
    platform::WallTime now;
  } cases[] = {
      {"*/5 * * * *", schedule::Model::Standard, kMidnight, platform::WallTime{kMidnight + 84h + 2min}},
      {"* * * * * *", schedule::Model::Seconds, kMidnight, platform::WallTime{kMidnight + 1h}},
      {"* * * * * *", schedule::Model::Seconds, kMidnight, platform::WallTime{kMidnight + 1h} + 1ms},
      {"* * 3 * * *", schedule::Model::Seconds, kMidnight + 3h, platform::WallTime{kMidnight + 50h}},
      // From before the spring gap to the second pass through the autumn's repeated hour.
      {"TZ=Europe/Berlin */10 2 * * *", schedule::Model::Standard,
       sys_seconds{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}},
       platform::WallTime{std::chrono::sys_days{std::chrono::year{2026} / 10 / 25} + 1h + 25min}},
      {"@every 7s", schedule::Model::Standard, kMidnight + 3s, platform::WallTime{kMidnight + 2h + 10s}},
      {"@every 7s", schedule::Model::Standard, kMidnight + 3s, platform::WallTime{kMidnight + 2h + 11s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const auto parsed = schedule::parseSchedule(c.expression, c.model);
    ASSERT_TRUE(parsed.has_value());
    const auto missed = missedActivations(*parsed, c.last, c.now);
    ASSERT_TRUE(missed.has_value());
    ASSERT_GT(missed->count, MissedActivations::kCountLimit);
    schedule::ActivationSearch walk(*parsed);
    sys_seconds walked = c.last;
    for (auto next = walk.next(platform::WallTime{walked}); next && platform::WallTime{*next} < c.now;
         next = walk.next(platform::WallTime{walked})) {
      walked = *next;
    }
    EXPECT_EQ(latestActivationBefore(*parsed, missed->latest, c.now), walked);
  }
}

// On the epoch's multiples, the run made up for is the latest multiple of the delay before now, whatever
// second the last run (perhaps from before the delays were put there) fell on: the one every machine of a
// cluster computes.
TEST(MissedActivations, ADelayOnTheEpochsMultiplesCatchesUpTheLatestMultiple) {
  const auto parsed = schedule::parseSchedule("@every 7s", schedule::Model::Standard, true);
  ASSERT_TRUE(parsed.has_value());
  for (const sys_seconds last : {kMidnight + 3s, kMidnight + 1h + 1s, kMidnight + 3h - 30s}) {
    const platform::WallTime now{kMidnight + 3h + 500ms};
    const auto missed = missedActivations(*parsed, last, now);
    ASSERT_TRUE(missed.has_value());
    const sys_seconds latest = missed->count > MissedActivations::kCountLimit
                                   ? latestActivationBefore(*parsed, missed->latest, now)
                                   : missed->latest;
    const std::int64_t end = (kMidnight + 3h).time_since_epoch().count();
    EXPECT_EQ(latest.time_since_epoch().count(), (end - 1) / 7 * 7);
  }
}

}  // namespace
}  // namespace tarnwick::tasks
