#include "schedule/scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace tarnwick::schedule {
namespace {

using namespace std::chrono_literals;
using platform::WallTime;
using std::chrono::nanoseconds;

// Monday 4 March 2024, UTC; the expressions below carry "TZ=UTC" so the machine's zone plays no part.
WallTime at(int hour, int minute, int second, int millisecond = 0, int day = 4) {
  return WallTime{std::chrono::sys_days{std::chrono::year{2024} / 3 / day}} + std::chrono::hours{hour} +
         std::chrono::minutes{minute} + std::chrono::seconds{second} + std::chrono::milliseconds{millisecond};
}

// A wall clock that moves only when the run loop sleeps: each sleep carries it to exactly the sleep's
// deadline, so a week of activations takes milliseconds. A sleep whose deadline lies past `end` (the idle
// wait among them) blocks until the sleeper is woken. A planned jump replaces the move to one deadline, and
// a planned action comes in as the loop sleeps towards one.
class FakeTime final : public platform::Clock, public platform::Sleeper {
 public:
  FakeTime(WallTime start, WallTime end) : now_(start.time_since_epoch().count()), end_(end) {}

  WallTime now() const override { return WallTime{nanoseconds{now_.load()}}; }

  // The first sleep until `deadline` ends with the clock at `instead`, for the given reason: a machine
  // suspended through the deadline wakes later with the deadline passed; a clock set forward or back ends
  // the sleep with the clock wherever it was set.
  void jumpAt(WallTime deadline, WallTime instead, platform::WakeReason reason) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    jumps_[deadline] = {instead, reason};
  }

  // The first sleep until `deadline` begins by calling `action` on the loop's thread, outside the fake
  // time's lock: what another thread does while the loop waits, before the wake-up at that deadline.
  void atSleep(WallTime deadline, std::function<void()> action) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    actions_[deadline] = std::move(action);
  }

  // Moves the end of the fake time, for a scheduler started after this; a sleep already blocked at the old
  // end stays blocked until woken.
  void extendTo(WallTime end) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    end_ = end;
  }

  SchedulerServices services(bool runsOnThreads = false) {
    SchedulerServices services;
    services.clock = this;
    services.sleeper = this;
    if (!runsOnThreads) services.startRun = [](std::function<void()> run) { run(); };
    return services;
  }

  // Blocks until the loop has reached the end of the fake time (or gone idle) `times` times in all.
  bool waitUntilBlocked(int times = 1) EXCLUDES(mutex_) {
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + 10s;
    platform::MutexLock lock(mutex_);
    while (blocked_ < times) {
      if (!changed_.waitUntil(mutex_, deadline)) return blocked_ >= times;
    }
    return true;
  }

  int waitCount() const EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return static_cast<int>(durations_.size());
  }

  std::vector<nanoseconds> durations() const EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return durations_;
  }

  platform::WakeReason sleepUntil(WallTime deadline) override EXCLUDES(mutex_) {
    if (const std::function<void()> action = takeActionAt(deadline)) action();
    platform::MutexLock lock(mutex_);
    if (std::exchange(woken_, false)) return platform::WakeReason::kWoken;
    WallTime target = std::max(deadline, now());
    if (target <= end_) {
      durations_.push_back(target - now());
      platform::WakeReason reason = platform::WakeReason::kDeadline;
      if (auto jump = jumps_.find(target); jump != jumps_.end()) {
        target = jump->second.instead;
        reason = jump->second.reason;
        jumps_.erase(jump);
      }
      now_ = target.time_since_epoch().count();
      return reason;
    }
    ++blocked_;
    changed_.notifyAll();
    while (!woken_) changed_.wait(mutex_);
    woken_ = false;
    return platform::WakeReason::kWoken;
  }

  void wake() override EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    woken_ = true;
    changed_.notifyAll();
  }

 private:
  std::function<void()> takeActionAt(WallTime deadline) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    auto planned = actions_.extract(deadline);
    return planned ? std::move(planned.mapped()) : nullptr;
  }

  std::atomic<std::int64_t> now_;

  mutable platform::Mutex mutex_;
  platform::CondVar changed_;
  struct Jump {
    WallTime instead;
    platform::WakeReason reason;
  };
  WallTime end_ GUARDED_BY(mutex_);
  std::map<WallTime, Jump> jumps_ GUARDED_BY(mutex_);
  std::map<WallTime, std::function<void()>> actions_ GUARDED_BY(mutex_);
  bool woken_ GUARDED_BY(mutex_) = false;
  int blocked_ GUARDED_BY(mutex_) = 0;
  std::vector<nanoseconds> durations_ GUARDED_BY(mutex_);
};

// Stops the scheduler on a thread of its own and waits for that at most 10 s: stop returns only once every
// run of the last walk is under way, so a run that never starts would otherwise keep the test waiting for
// ever. On giving up the scheduler is left to that thread, never destroyed, so that the failure shows and
// the other tests go on.
std::optional<std::shared_future<void>> stopWithinDeadline(std::unique_ptr<Scheduler>& scheduler) {
  auto stopped = std::make_shared<std::promise<std::shared_future<void>>>();
  std::future<std::shared_future<void>> signal = stopped->get_future();
  std::thread([&stopping = *scheduler, stopped] { stopped->set_value(stopScheduler(stopping)); }).detach();
  if (signal.wait_for(10s) == std::future_status::ready) return signal.get();
  ADD_FAILURE() << "the scheduler did not stop within 10 s";
  static_cast<void>(scheduler.release());
  return std::nullopt;
}

// Stops the scheduler and waits for its runs to end, each within 10 s.
bool stopAndWaitForRuns(std::unique_ptr<Scheduler>& scheduler) {
  const auto signal = stopWithinDeadline(scheduler);
  return signal && signal->wait_for(10s) == std::future_status::ready;
}

struct RecordedRun {
  int label;
  WallTime at;
  int wake;  // waits made before the run: runs with equal values started in one walk
};

// A scheduler on fake time whose jobs record when they ran.
class Harness {
 public:
  Harness(Model model, WallTime start, WallTime end)
      : time(start, end), scheduler(newScheduler(model, time.services())) {}

  AddEntryResult add(std::string_view expression, int label) {
    return addEntry(*scheduler, expression, [this, label] {
      platform::MutexLock lock(mutex_);
      runs_.push_back({label, time.now(), time.waitCount()});
    });
  }

  // Runs the scheduler until the fake time is used up, stops it and gives every run in order.
  std::vector<RecordedRun> runToEnd() {
    startScheduler(*scheduler);
    EXPECT_TRUE(time.waitUntilBlocked());
    EXPECT_TRUE(stopAndWaitForRuns(scheduler));
    return runs();
  }

  std::vector<RecordedRun> runs() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return runs_;
  }

  std::vector<WallTime> timesOf(int label) {
    std::vector<WallTime> times;
    for (const RecordedRun& run : runs()) {
      if (run.label == label) times.push_back(run.at);
    }
    return times;
  }

  FakeTime time;
  std::unique_ptr<Scheduler> scheduler;

 private:
  platform::Mutex mutex_;
  std::vector<RecordedRun> runs_ GUARDED_BY(mutex_);
};

TEST(SchedulerTest, NumbersAcceptedEntriesFromOneAndRefusesWithTheParsersMessage) {
  Harness harness(Model::Standard, at(10, 0, 0), at(10, 3, 0, 500));
  EXPECT_EQ(harness.add("@every 1m", 1).id, 1);

  const AddEntryResult refused = harness.add("0 9 * *", 2);
  EXPECT_EQ(refused.id, 0);
  ASSERT_TRUE(refused.error.has_value());
  EXPECT_EQ(*refused.error, parseSchedule("0 9 * *", Model::Standard).error());

  const AddEntryResult accepted = harness.add("TZ=UTC * * * * *", 3);
  EXPECT_EQ(accepted.id, 2);
  EXPECT_FALSE(accepted.error.has_value());

  // The refused expression left nothing behind to run.
  std::multiset<int> labels;
  for (const RecordedRun& run : harness.runToEnd()) labels.insert(run.label);
  EXPECT_EQ(labels, (std::multiset<int>{1, 1, 1, 3, 3, 3}));
}

// A run is told the activation it runs for, not the instant it starts: after a wake-up a second and a half
// late it still runs for the second its schedule gave.
TEST(SchedulerTest, ARunIsToldItsActivationEvenAfterALateWakeUp) {
  FakeTime time(at(10, 0, 0, 200), at(10, 2, 0, 500));
  auto scheduler = newScheduler(Model::Seconds, time.services());
  time.jumpAt(at(10, 1, 0), at(10, 1, 1, 500), platform::WakeReason::kDeadline);
  std::vector<std::chrono::sys_seconds> told;
  addEntry(*scheduler, "TZ=UTC 0 * * * * *",
           [&told](std::chrono::sys_seconds activation) { told.push_back(activation); });
  startScheduler(*scheduler);
  ASSERT_TRUE(time.waitUntilBlocked());
  ASSERT_TRUE(stopAndWaitForRuns(scheduler));
  const auto second = [](WallTime instant) { return std::chrono::floor<std::chrono::seconds>(instant); };
  EXPECT_EQ(told, (std::vector{second(at(10, 1, 0)), second(at(10, 2, 0))}));
}

// With delays on the epoch's multiples, schedulers started at different instants run "@every 3s" at the
// same seconds, the multiples of three, from their first; without, each counts from its own start.
TEST(SchedulerTest, DelaysOnTheEpochsMultiplesAreTheSameWheneverTheSchedulerStarted) {
  const auto activations = [](WallTime start, bool onMultiples) {
    FakeTime time(start, at(10, 0, 10));
    auto scheduler = newScheduler(Model::Seconds, time.services());
    scheduler->setDelaysOnEpochMultiples(onMultiples);
    std::vector<std::chrono::sys_seconds> told;
    addEntry(*scheduler, "@every 3s",
             [&told](std::chrono::sys_seconds activation) { told.push_back(activation); });
    startScheduler(*scheduler);
    EXPECT_TRUE(time.waitUntilBlocked());
    EXPECT_TRUE(stopAndWaitForRuns(scheduler));
    return told;
  };
  const auto second = [](int s) { return std::chrono::floor<std::chrono::seconds>(at(10, 0, s)); };
  // 10:00:00 on 4 March 2024 is a multiple of three seconds since 1970.
  EXPECT_EQ(activations(at(10, 0, 0, 200), true), (std::vector{second(3), second(6), second(9)}));
  EXPECT_EQ(activations(at(10, 0, 1, 700), true), (std::vector{second(3), second(6), second(9)}));
  EXPECT_EQ(activations(at(10, 0, 1, 700), false), (std::vector{second(4), second(7), second(10)}));
}

TEST(SchedulerTest, ConcurrentAddsGetDistinctConsecutiveIds) {
  auto scheduler = newScheduler(Model::Seconds);
  constexpr int kThreads = 3;
  constexpr int kAddsPerThread = 200;
  std::vector<std::vector<std::int32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kAddsPerThread; ++i) {
        ids[t].push_back(addEntry(*scheduler, i % 2 == 0 ? "0 0 9 * * *" : "bad", [] {}).id);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<std::int32_t> accepted;
  for (const auto& perThread : ids) {
    for (std::int32_t id : perThread) {
      if (id != 0) accepted.push_back(id);
    }
  }
  std::sort(accepted.begin(), accepted.end());
  std::vector<std::int32_t> expected(kThreads * kAddsPerThread / 2);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::int32_t>(i + 1);
  EXPECT_EQ(accepted, expected);
}

// The first activation comes strictly after the start second; later ones follow the schedule on time.
TEST(SchedulerTest, FiresEveryActivationOverLongSpans) {
  struct Case {
    Model model;
    const char* expression;
    WallTime start;
    WallTime end;
    WallTime first;
    nanoseconds spacing;
    std::size_t count;
  };
  const Case cases[] = {
      {Model::Seconds, "TZ=UTC 0 * * * * *", at(10, 0, 0, 300), at(10, 0, 0, 300, 11), at(10, 1, 0), 1min,
       7 * 24 * 60},
      {Model::Standard, "@every 1m", at(10, 0, 0, 700), at(10, 0, 0, 700, 11), at(10, 1, 0), 1min,
       7 * 24 * 60},
      {Model::Seconds, "TZ=UTC * * * * * *", at(10, 0, 0), at(10, 0, 10), at(10, 0, 1), 1s, 10},
      {Model::Standard, "TZ=UTC * * * * *", at(10, 0, 0), at(12, 0, 0), at(10, 1, 0), 1min, 120},
      {Model::Standard, "TZ=UTC 30 8 * * *", at(10, 0, 0), at(10, 0, 0, 0, 11), at(8, 30, 0, 0, 5), 24h, 7},
      {Model::Standard, "TZ=UTC 0 0 * * 1", at(0, 0, 0), at(0, 0, 0, 0, 25), at(0, 0, 0, 0, 11), 7 * 24h, 3},
      {Model::Standard, "@every 1h30m", at(10, 0, 0, 999), at(16, 0, 0, 999), at(11, 30, 0), 90min, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Harness harness(c.model, c.start, c.end);
    ASSERT_EQ(harness.add(c.expression, 1).id, 1);
    const std::vector<WallTime> times = (harness.runToEnd(), harness.timesOf(1));
    ASSERT_EQ(times.size(), c.count);
    EXPECT_EQ(times.front(), c.first);
    for (std::size_t i = 1; i < times.size(); ++i)
      ASSERT_EQ(times[i] - times[i - 1], c.spacing) << "run " << i;
  }
}

TEST(SchedulerTest, StartsEveryDueEntryInOneWalk) {
  Harness harness(Model::Seconds, at(10, 0, 0), at(10, 1, 0, 500));
  harness.add("TZ=UTC 0 * * * * *", 1);
  harness.add("@every 1m", 2);
  harness.add("TZ=UTC 0 */2 * * * *", 3);  // first due at 10:02, after the end
  harness.add("TZ=UTC 0,30 * * * * *", 4);
  const std::vector<RecordedRun> runs = harness.runToEnd();

  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].label, 4);
  EXPECT_EQ(runs[0].at, at(10, 0, 30));
  std::set<int> labels;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    labels.insert(runs[i].label);
    EXPECT_EQ(runs[i].at, at(10, 1, 0));
    EXPECT_EQ(runs[i].wake, runs[1].wake);
  }
  EXPECT_EQ(labels, (std::set<int>{1, 2, 4}));
}

// Whether the machine slept through three activations (its timer fires on resume, past the deadline) or the
// clock was set forward past them, each overdue entry runs once, and the next times count from that reading.
TEST(SchedulerTest, LateWakeUpRunsOverdueEntriesOnceAndRecomputesFromTheWakeUp) {
  for (const platform::WakeReason reason :
       {platform::WakeReason::kDeadline, platform::WakeReason::kClockSet}) {
    SCOPED_TRACE(static_cast<int>(reason));
    Harness harness(Model::Seconds, at(10, 0, 0), at(10, 8, 0, 500));
    harness.add("TZ=UTC 0 * * * * *", 1);
    harness.add("@every 1m", 2);
    harness.time.jumpAt(at(10, 2, 0), at(10, 5, 30, 250), reason);
    harness.runToEnd();

    EXPECT_THAT(harness.timesOf(1), testing::ElementsAre(at(10, 1, 0), at(10, 5, 30, 250), at(10, 6, 0),
                                                         at(10, 7, 0), at(10, 8, 0)));
    EXPECT_THAT(harness.timesOf(2),
                testing::ElementsAre(at(10, 1, 0), at(10, 5, 30, 250), at(10, 6, 30), at(10, 7, 30)));
  }
}

// A clock put back wakes the loop, which finds nothing due and waits again for the same activation; every
// wake-up that comes exactly at its deadline runs the due entry once.
TEST(SchedulerTest, ClockSetBackWaitsAgainForTheSameActivation) {
  Harness harness(Model::Seconds, at(10, 0, 0), at(10, 2, 0, 500));
  harness.add("TZ=UTC 0 * * * * *", 1);
  harness.time.jumpAt(at(10, 1, 0), at(9, 50, 0), platform::WakeReason::kClockSet);
  harness.runToEnd();

  EXPECT_THAT(harness.timesOf(1), testing::ElementsAre(at(10, 1, 0), at(10, 2, 0)));
  EXPECT_THAT(harness.time.durations(), testing::ElementsAre(60s, 11min, 60s));
}

// A start from an instant read before the loop's own reading: an activation between the two is due at
// once, one at the instant itself too, and none before it runs.
TEST(SchedulerTest, StartFromAnEarlierInstantLeavesNoActivationOut) {
  const struct {
    WallTime from;
    std::vector<WallTime> runs;
  } cases[] = {
      {at(10, 0, 30), {at(10, 1, 30), at(10, 2, 0), at(10, 3, 0)}},
      {at(10, 1, 0), {at(10, 1, 30), at(10, 2, 0), at(10, 3, 0)}},
      {at(10, 1, 0, 1), {at(10, 2, 0), at(10, 3, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.from.time_since_epoch().count()));
    Harness harness(Model::Standard, at(10, 1, 30), at(10, 3, 0, 500));
    harness.add("TZ=UTC * * * * *", 1);
    startScheduler(*harness.scheduler, c.from);
    EXPECT_TRUE(harness.time.waitUntilBlocked());
    EXPECT_TRUE(stopAndWaitForRuns(harness.scheduler));
    EXPECT_EQ(harness.timesOf(1), c.runs);
  }
}

// A delay counts from the instant given, a whole second or not.
TEST(SchedulerTest, StartFromAnInstantCountsADelayFromIt) {
  for (const WallTime from : {at(10, 1, 0), at(10, 1, 0, 1)}) {
    SCOPED_TRACE(testing::PrintToString(from.time_since_epoch().count()));
    Harness harness(Model::Standard, at(10, 1, 30), at(10, 3, 30));
    harness.add("@every 1m", 1);
    startScheduler(*harness.scheduler, from);
    EXPECT_TRUE(harness.time.waitUntilBlocked());
    EXPECT_TRUE(stopAndWaitForRuns(harness.scheduler));
    EXPECT_EQ(harness.timesOf(1), (std::vector<WallTime>{at(10, 2, 0), at(10, 3, 0)}));
  }
}

TEST(SchedulerTest, SecondStartDoesNothing) {
  Harness harness(Model::Standard, at(10, 0, 0), at(10, 3, 0, 500));
  harness.add("@every 1m", 1);
  startScheduler(*harness.scheduler);
  startScheduler(*harness.scheduler);
  EXPECT_EQ(harness.runToEnd().size(), 3u);
}

TEST(SchedulerTest, EntryAddedWhileRunningIsScheduledFromWhenTheLoopTakesIt) {
  Harness harness(Model::Standard, at(10, 0, 0, 400), at(10, 3, 0, 500));
  startScheduler(*harness.scheduler);
  ASSERT_TRUE(harness.time.waitUntilBlocked(1));  // idle: no entries

  EXPECT_EQ(harness.add("@every 1m", 1).id, 1);
  ASSERT_TRUE(harness.time.waitUntilBlocked(2));
  ASSERT_TRUE(stopAndWaitForRuns(harness.scheduler));
  EXPECT_THAT(harness.timesOf(1), testing::ElementsAre(at(10, 1, 0), at(10, 2, 0), at(10, 3, 0)));
}

// Which time each entry runs at next is published at every wake-up that changes it, and only then: nothing
// before the start, the times of the loop's entries after each walk, a removed entry gone.
TEST(SchedulerTest, PublishesTheNextActivationOfEachEntry) {
  FakeTime time(at(10, 0, 0), at(10, 2, 30));
  std::atomic<int> told{0};
  SchedulerServices services = time.services();
  services.nextActivationsChanged = [&told] { ++told; };
  std::unique_ptr<Scheduler> scheduler = newScheduler(Model::Standard, std::move(services));
  addEntry(*scheduler, "@every 1m", [] {});
  addEntry(*scheduler, "TZ=UTC 0 12 * * *", [] {});
  addEntry(*scheduler, "@every 1h", [] {});
  EXPECT_THAT(scheduler->nextActivations(), testing::IsEmpty());
  time.atSleep(at(10, 2, 0), [&scheduler] { removeEntry(*scheduler, 3); });

  startScheduler(*scheduler);
  ASSERT_TRUE(time.waitUntilBlocked());
  using Times = std::map<std::int32_t, std::optional<std::chrono::sys_seconds>>;
  const auto second = [](WallTime instant) { return std::chrono::floor<std::chrono::seconds>(instant); };
  EXPECT_EQ(scheduler->nextActivations(), (Times{{1, second(at(10, 3, 0))}, {2, second(at(12, 0, 0))}}));
  // The start, the walks at 10:01 and 10:02 (the latter also drops entry 3), and no other wake-up.
  EXPECT_EQ(told.load(), 3);
  ASSERT_TRUE(stopAndWaitForRuns(scheduler));
}

// Entries 1 and 2 are due every minute from 10:01 to 10:05. Once entry 2 is removed no walk that begins
// afterwards starts it, and entry 1 runs every minute all the same, neither twice nor never.
TEST(SchedulerTest, RemovedEntryStartsNoFurtherRun) {
  const std::vector<WallTime> everyMinute = {at(10, 1, 0), at(10, 2, 0), at(10, 3, 0), at(10, 4, 0),
                                             at(10, 5, 0)};
  const auto removeSecond = [](Harness& harness) { removeEntry(*harness.scheduler, 2); };
  struct Case {
    const char* where;
    std::optional<WallTime> whileTheLoopSleepsUntil;  // none: before the start
    std::function<void(Harness&)> act;
    std::vector<WallTime> runsOf2;
  };
  const Case cases[] = {
      {"held before the start", std::nullopt, removeSecond, {}},
      // The wake-up at 10:03 finds both due: the removal must reach the loop before that walk.
      {"taken by the running loop", at(10, 3, 0), removeSecond, {at(10, 1, 0), at(10, 2, 0)}},
      {"added while running and not yet taken", at(10, 3, 0),
       [](Harness& harness) { removeEntry(*harness.scheduler, harness.add("@every 1m", 3).id); },
       everyMinute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Harness harness(Model::Standard, at(10, 0, 0), at(10, 5, 30));
    harness.add("@every 1m", 1);
    harness.add("@every 1m", 2);
    if (c.whileTheLoopSleepsUntil) {
      harness.time.atSleep(*c.whileTheLoopSleepsUntil, [&] { c.act(harness); });
    } else {
      c.act(harness);
    }
    harness.runToEnd();

    EXPECT_EQ(harness.timesOf(1), everyMinute);
    EXPECT_EQ(harness.timesOf(2), c.runsOf2);
    EXPECT_THAT(harness.timesOf(3), testing::IsEmpty());
  }
}

// A removal the running loop has not applied yet when it is stopped is not lost with the entries it hands
// back, and one made while the scheduler is stopped reaches those entries.
TEST(SchedulerTest, RemovalsReachEntriesHandedBackAtStop) {
  Harness harness(Model::Standard, at(10, 0, 0), at(10, 2, 30));
  for (int label = 1; label <= 3; ++label) harness.add("@every 1m", label);
  startScheduler(*harness.scheduler);
  ASSERT_TRUE(harness.time.waitUntilBlocked(1));
  removeEntry(*harness.scheduler, 2);
  ASSERT_TRUE(stopWithinDeadline(harness.scheduler));
  removeEntry(*harness.scheduler, 3);

  harness.time.extendTo(at(10, 5, 30));
  startScheduler(*harness.scheduler);
  ASSERT_TRUE(harness.time.waitUntilBlocked(2));
  ASSERT_TRUE(stopAndWaitForRuns(harness.scheduler));
  EXPECT_THAT(harness.timesOf(1),
              testing::ElementsAre(at(10, 1, 0), at(10, 2, 0), at(10, 3, 0), at(10, 4, 0), at(10, 5, 0)));
  EXPECT_THAT(harness.timesOf(2), testing::ElementsAre(at(10, 1, 0), at(10, 2, 0)));
  EXPECT_THAT(harness.timesOf(3), testing::ElementsAre(at(10, 1, 0), at(10, 2, 0)));
}

// IDs never given (the next one to be given among them) and IDs already removed change nothing, whether
// the scheduler runs or not.
TEST(SchedulerTest, RemovingAnUnknownIdChangesNothing) {
  Harness harness(Model::Standard, at(10, 0, 0), at(10, 3, 30));
  harness.add("@every 1m", 1);
  removeEntry(*harness.scheduler, harness.add("@every 1m", 2).id);
  for (const std::int32_t unknown : {0, -1, 2, 3}) removeEntry(*harness.scheduler, unknown);
  EXPECT_EQ(harness.add("@every 1m", 3).id, 3);

  AddEntryResult addedWhileRunning;
  harness.time.atSleep(at(10, 2, 0), [&harness, &addedWhileRunning] {
    for (const std::int32_t unknown : {0, 2, 4, 99}) removeEntry(*harness.scheduler, unknown);
    addedWhileRunning = harness.add("@every 1m", 4);
  });
  harness.runToEnd();

  EXPECT_EQ(addedWhileRunning.id, 4);
  EXPECT_THAT(harness.timesOf(1), testing::ElementsAre(at(10, 1, 0), at(10, 2, 0), at(10, 3, 0)));
  EXPECT_THAT(harness.timesOf(2), testing::IsEmpty());
  EXPECT_THAT(harness.timesOf(3), testing::ElementsAre(at(10, 1, 0), at(10, 2, 0), at(10, 3, 0)));
  EXPECT_THAT(harness.timesOf(4), testing::ElementsAre(at(10, 2, 0), at(10, 3, 0)));
}

// Another thread removes entries one after another while the loop fires every second (run under TSan as
// well). The fake clock moves only while the loop sleeps, before it takes the mailbox, so a run later than
// the time read just after a removal returned would come from a walk that took the mailbox after the
// removal: there must be none. The entry that stays runs every second throughout.
TEST(SchedulerTest, RemovalsRacingTheLoop) {
  constexpr std::int32_t kEntries = 8;
  constexpr int kRunsBetweenRemovals = 300;
  Harness harness(Model::Seconds, at(10, 0, 0), at(12, 0, 0));
  ASSERT_EQ(harness.add("@every 1s", 1).id, 1);
  struct Runs {
    std::atomic<int> count;
    std::atomic<WallTime> last;
  };
  std::array<Runs, kEntries + 1> runs{};
  for (std::int32_t id = 2; id <= kEntries; ++id) {
    const auto job = [&runs, &time = harness.time, id] {
      runs[id].last = time.now();
      ++runs[id].count;
    };
    ASSERT_EQ(addEntry(*harness.scheduler, "@every 1s", job).id, id);
  }
  startScheduler(*harness.scheduler);

  std::array<int, kEntries + 1> runsWhenRemoved{};
  std::array<WallTime, kEntries + 1> removedAt{};
  std::thread remover([&] {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    for (std::int32_t id = 2; id <= kEntries; ++id) {
      while (runs[id].count < kRunsBetweenRemovals * (id - 1) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
      }
      removeEntry(*harness.scheduler, id);
      removedAt[id] = harness.time.now();
      runsWhenRemoved[id] = runs[id].count;
    }
  });
  remover.join();
  ASSERT_TRUE(harness.time.waitUntilBlocked());
  ASSERT_TRUE(stopAndWaitForRuns(harness.scheduler));

  for (std::int32_t id = 2; id <= kEntries; ++id) {
    SCOPED_TRACE(id);
    EXPECT_GE(runsWhenRemoved[id], kRunsBetweenRemovals * (id - 1));  // removed while the loop ran
    EXPECT_LE(runs[id].last.load(), removedAt[id]);
  }
  const std::vector<WallTime> kept = harness.timesOf(1);
  ASSERT_EQ(kept.size(), 2u * 60 * 60);
  EXPECT_EQ(kept.front(), at(10, 0, 1));
  for (std::size_t i = 1; i < kept.size(); ++i) ASSERT_EQ(kept[i] - kept[i - 1], 1s) << "run " << i;
}

// Expressions added after a change of model are parsed in the new one, and refused as it refuses them; the
// entries added before keep their schedules and run on. The model changes while the loop runs.
TEST(SchedulerTest, SetModelParsesLaterExpressionsInTheNewModel) {
  struct Case {
    Model before;
    Model after;
    const char* onlyBefore;  // every minute, valid only in the model before
    const char* onlyAfter;   // every minute, valid only in the model after
  };
  const Case cases[] = {
      {Model::Standard, Model::Seconds, "TZ=UTC * * * * *", "TZ=UTC 0 * * * * *"},
      {Model::Seconds, Model::Standard, "TZ=UTC 0 * * * * *", "TZ=UTC * * * * *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onlyBefore);
    Harness harness(c.before, at(10, 0, 0), at(10, 4, 30));
    ASSERT_EQ(harness.add(c.onlyBefore, 1).id, 1);
    const AddEntryResult refusedBefore = harness.add(c.onlyAfter, 2);
    AddEntryResult acceptedAfter;
    AddEntryResult refusedAfter;
    harness.time.atSleep(at(10, 2, 0), [&] {
      setModel(*harness.scheduler, c.after);
      acceptedAfter = harness.add(c.onlyAfter, 2);
      refusedAfter = harness.add(c.onlyBefore, 1);
    });
    harness.runToEnd();

    EXPECT_EQ(refusedBefore.id, 0);
    EXPECT_EQ(refusedBefore.error, parseSchedule(c.onlyAfter, c.before).error());
    EXPECT_EQ(acceptedAfter.id, 2);
    EXPECT_EQ(refusedAfter.id, 0);
    EXPECT_EQ(refusedAfter.error, parseSchedule(c.onlyBefore, c.after).error());
    EXPECT_THAT(harness.timesOf(1),
                testing::ElementsAre(at(10, 1, 0), at(10, 2, 0), at(10, 3, 0), at(10, 4, 0)));
    EXPECT_THAT(harness.timesOf(2), testing::ElementsAre(at(10, 2, 0), at(10, 3, 0), at(10, 4, 0)));
  }
}

TEST(SchedulerTest, StopEndsAnIdleLoopAtOnce) {
  const std::vector<std::vector<const char*>> entrySets = {
      {},
      {"0 0 30 2 *", "0 0 31 4 *", ",, * * * *", "@every 2562047h" /* due beyond the nanosecond clock */}};
  for (const auto& expressions : entrySets) {
    auto scheduler = newScheduler(Model::Standard);
    for (const char* expression : expressions) {
      EXPECT_NE(addEntry(*scheduler, expression, [] { ADD_FAILURE() << "never due"; }).id, 0) << expression;
    }
    startScheduler(*scheduler);
    std::this_thread::sleep_for(10ms);  // let the loop reach its wait
    EXPECT_EQ(stopScheduler(*scheduler).wait_for(0s), std::future_status::ready);
  }
}

TEST(SchedulerTest, NeverStartedSchedulerGivesARaisedSignal) {
  auto scheduler = newScheduler(Model::Standard);
  addEntry(*scheduler, "* * * * *", [] {});
  EXPECT_EQ(stopScheduler(*scheduler).wait_for(0s), std::future_status::ready);
}

TEST(SchedulerTest, CompletionSignalWaitsForRunsInFlightEvenAfterTheSchedulerIsGone) {
  FakeTime time(at(10, 0, 0), at(10, 0, 1, 500));
  auto scheduler = newScheduler(Model::Seconds, time.services(/*runsOnThreads=*/true));
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  addEntry(*scheduler, "@every 1s", [&started, released] {
    started.set_value();
    released.wait();
  });
  startScheduler(*scheduler);
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);

  const auto stopped = stopWithinDeadline(scheduler);
  ASSERT_TRUE(stopped);
  const std::shared_future<void> signal = *stopped;
  EXPECT_EQ(signal.wait_for(20ms), std::future_status::timeout);
  scheduler.reset();
  release.set_value();
  EXPECT_EQ(signal.wait_for(10s), std::future_status::ready);
}

TEST(SchedulerTest, RunsOfOneEntryOverlap) {
  FakeTime time(at(10, 0, 0), at(10, 0, 3, 500));
  auto scheduler = newScheduler(Model::Seconds, time.services(/*runsOnThreads=*/true));
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int mostAtOnce = 0;
  addEntry(*scheduler, "@every 1s", [&] {
    std::unique_lock lock(mutex);
    mostAtOnce = std::max(mostAtOnce, ++running);
    changed.notify_all();
    // Each run stays until all three are in: runs that waited for each other would never get there.
    changed.wait_for(lock, 10s, [&] { return mostAtOnce == 3; });
    --running;
  });
  startScheduler(*scheduler);
  ASSERT_TRUE(time.waitUntilBlocked());
  ASSERT_TRUE(stopAndWaitForRuns(scheduler));
  std::lock_guard lock(mutex);
  EXPECT_EQ(mostAtOnce, 3);
}

TEST(SchedulerTest, EveryRunOfAWalkIsUnderWayOnItsOwnThreadWhenStopReturns) {
  // Enough entries that the runs of one walk start one another. Stop returns only once each run's thread
  // is under way (the count is taken on the run's thread before the scheduler's part of the run).
  constexpr int kEntries = 100;
  FakeTime time(at(10, 0, 0), at(10, 0, 1, 500));
  SchedulerServices services = time.services(/*runsOnThreads=*/true);
  auto underWay = std::make_shared<std::atomic<int>>(0);
  services.startRun = [underWay](std::function<void()> run) {
    SchedulerServices::startRunOnThread([underWay, run = std::move(run)] {
      ++*underWay;
      run();
    });
  };
  auto scheduler = newScheduler(Model::Seconds, std::move(services));
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < kEntries; ++i) {
    addEntry(*scheduler, "@every 1s", [&, released] {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      released.wait();
    });
  }
  startScheduler(*scheduler);
  ASSERT_TRUE(time.waitUntilBlocked());
  const auto stopped = stopWithinDeadline(scheduler);
  ASSERT_TRUE(stopped);
  const std::shared_future<void> signal = *stopped;
  EXPECT_EQ(underWay->load(), kEntries);
  EXPECT_EQ(signal.wait_for(0s), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(signal.wait_for(10s), std::future_status::ready);
  std::lock_guard lock(mutex);
  EXPECT_EQ(threads.size(), static_cast<std::size_t>(kEntries));  // all at once, so each on its own thread
}

TEST(SchedulerTest, RealClockRunStartsNoEarlierThanItsSecond) {
  auto scheduler = newScheduler(Model::Seconds);
  std::promise<WallTime> firstRun;
  std::atomic<bool> ran = false;
  addEntry(*scheduler, "* * * * * *", [&] {
    const WallTime now = platform::systemClock().now();
    if (!ran.exchange(true)) firstRun.set_value(now);
  });
  const WallTime start = platform::systemClock().now();
  startScheduler(*scheduler);
  std::future<WallTime> result = firstRun.get_future();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(stopAndWaitForRuns(scheduler));
  EXPECT_GE(result.get(), std::chrono::floor<std::chrono::seconds>(start) + 1s);
}

}  // namespace
}  // namespace tarnwick::schedule
