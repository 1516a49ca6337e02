#include "status/status_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "testing/clock_testing.h"
#include "testing/memory_file_system_testing.h"

namespace tarnwick::status {
namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

// Steady time that moves only when the test moves it or the writer sleeps; a sleep waits until the test
// opens it (10 s at most), so that changes can be made while the writer waits. It counts every question the
// writer asks, and the writes it makes.
class FakePacing {
 public:
  Pacing pacing() {
    return {[this] {
              std::lock_guard lock(mutex_);
              ++asked_;
              return now_;
            },
            [this](Instant until) {
              std::unique_lock lock(mutex_);
              sleeps_.push_back(until);
              changed_.notify_all();
              // Bounded, so that a failing test ends rather than waits for ever.
              changed_.wait_for(lock, 10s, [this] { return open_; });
              open_ = false;
              now_ = until;
            }};
  }

  void write() {
    std::lock_guard lock(mutex_);
    ++writes_;
    changed_.notify_all();
  }

  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }

  // Lets the sleep in progress, or the next one, end.
  void openSleep() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

  // Waits at most 10 s for the condition on the counts.
  template <typename Condition>
  bool waitFor(Condition condition) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return condition(writes_, sleeps_.size()); });
  }

  int writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  int asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::vector<Instant> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Instant now_{1000s};
  bool open_ = false;
  int writes_ = 0;
  int asked_ = 0;
  std::vector<Instant> sleeps_;
};

// At rest the writer asks nothing and writes nothing. A change is written at once; the changes within the
// second after a write are written together one second after it; a change long after, at once again.
TEST(StatusWriter, WritesAtMostOnceASecondAndNothingAtRest) {
  FakePacing time;
  StatusWriter writer([&time] { time.write(); }, time.pacing());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(time.asked(), 0) << "woke at rest";
  EXPECT_EQ(time.writes(), 0);

  writer.changed();
  ASSERT_TRUE(time.waitFor([](int writes, std::size_t) { return writes == 1; }));
  writer.changed();
  ASSERT_TRUE(time.waitFor([](int, std::size_t sleeps) { return sleeps == 1; }));
  writer.changed();
  writer.changed();
  time.openSleep();
  ASSERT_TRUE(time.waitFor([](int writes, std::size_t) { return writes == 2; }));
  EXPECT_EQ(time.sleeps(), std::vector<Instant>{Instant{1001s}}) << "one second after the first write";

  time.advance(5s);
  const int asked = time.asked();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(time.asked(), asked) << "woke at rest";
  EXPECT_EQ(time.writes(), 2) << "the changes made during the wait were written once";
  writer.changed();
  ASSERT_TRUE(time.waitFor([](int writes, std::size_t) { return writes == 3; }));
  EXPECT_EQ(time.sleeps().size(), 1u) << "no wait after a quiet second";
}

TEST(ReplaceStatusFile, ReplacesTheWholeFileAndLeavesNothingBehindAFailure) {
  testing::FakeClock clock(platform::WallTime{});
  testing::MemoryFileSystem files(clock, "/srv/jobs");
  ASSERT_TRUE(replaceStatusFile(files, "tarnwick.status", "first\n").has_value());
  ASSERT_TRUE(replaceStatusFile(files, "tarnwick.status", "second\n").has_value());
  EXPECT_EQ(files.fileContent("/srv/jobs/tarnwick.status"), "second\n");
  EXPECT_EQ(files.listDirectory("/srv/jobs"), std::vector<std::string>{"tarnwick.status"});

  files.injectFault(testing::FileOperation::kRename, "/srv/jobs/tarnwick.status", "No space left on device");
  const auto failed = replaceStatusFile(files, "tarnwick.status", "third\n");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().text.ends_with(": No space left on device")) << failed.error().text;
  EXPECT_EQ(files.fileContent("/srv/jobs/tarnwick.status"), "second\n");
  EXPECT_EQ(files.listDirectory("/srv/jobs"), std::vector<std::string>{"tarnwick.status"});
}

}  // namespace
}  // namespace tarnwick::status
