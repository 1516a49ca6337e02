#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace tarnwick::platform {
namespace {

struct ThreadFacts {
  std::thread::id id;
  std::size_t stackBytes = 0;
  bool detached = false;
  std::string name{};
};

ThreadFacts factsOfCurrentThread() {
  ThreadFacts facts{std::this_thread::get_id()};
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  facts.name = name;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return facts;
  pthread_attr_getstacksize(&attributes, &facts.stackBytes);
  int state = 0;
  pthread_attr_getdetachstate(&attributes, &state);
  facts.detached = state == PTHREAD_CREATE_DETACHED;
  pthread_attr_destroy(&attributes);
  return facts;
}

// ThreadSanitizer raises every thread stack below a size of its own (room for its per-thread data) when the
// thread starts, so under it a stack can only be checked to hold at least what was asked for and to stay
// below the stack of a thread that asked for nothing.
#if defined(__SANITIZE_THREAD__)
constexpr bool kStacksRaisedBySanitizer = true;
#else
constexpr bool kStacksRaisedBySanitizer = false;
#endif

std::size_t defaultStackBytes() {
  std::size_t stackBytes = 0;
  std::thread([&stackBytes] { stackBytes = factsOfCurrentThread().stackBytes; }).join();
  return stackBytes;
}

TEST(StartDetachedThreadTest, RunsTheBodyOnADetachedThreadWithTheStackAskedFor) {
  struct Case {
    std::size_t asked;
    std::size_t least;
    std::size_t most;
  };
  // Below the system's minimum the minimum is used rather than the start refused.
  const Case cases[] = {{1, static_cast<std::size_t>(PTHREAD_STACK_MIN), 64 * 1024},
                        {256 * 1024, 256 * 1024, 300 * 1024}};
  const std::size_t unasked = defaultStackBytes();
  for (const Case& c : cases) {
    auto facts = std::make_shared<std::promise<ThreadFacts>>();  // the thread may outlive this iteration
    std::future<ThreadFacts> result = facts->get_future();
    ASSERT_TRUE(startDetachedThread(
        "detached", [facts] { facts->set_value(factsOfCurrentThread()); }, c.asked))
        << c.asked;
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.asked;
    const ThreadFacts seen = result.get();
    EXPECT_NE(seen.id, std::this_thread::get_id());
    EXPECT_TRUE(seen.detached);
    EXPECT_GE(seen.stackBytes, c.least) << c.asked;
    if (kStacksRaisedBySanitizer) {
      EXPECT_LT(seen.stackBytes, unasked) << c.asked;
    } else {
      EXPECT_LE(seen.stackBytes, c.most) << c.asked;
    }
  }
}

TEST(StartThreadTest, NamesTheThreadBeforeItsBodyRuns) {
  struct Case {
    std::string given;
    std::string kept;
  };
  const Case cases[] = {{"scheduler", "scheduler"}, {"a-name-of-twenty-one", "a-name-of-twent"}};
  for (const Case& c : cases) {
    auto detachedFacts = std::make_shared<std::promise<ThreadFacts>>();
    std::future<ThreadFacts> detached = detachedFacts->get_future();
    ASSERT_TRUE(startDetachedThread(
        c.given, [detachedFacts] { detachedFacts->set_value(factsOfCurrentThread()); }, 64 * 1024));
    ASSERT_EQ(detached.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.given;
    EXPECT_EQ(detached.get().name, c.kept);

    ThreadFacts joinableFacts;
    auto joinable =
        startJoinableThread(c.given, [&joinableFacts] { joinableFacts = factsOfCurrentThread(); });
    ASSERT_TRUE(joinable.has_value()) << joinable.error().text;
    joinable->join();
    EXPECT_EQ(joinableFacts.name, c.kept);
    EXPECT_NE(joinableFacts.id, std::this_thread::get_id());
    EXPECT_FALSE(joinableFacts.detached);
  }
}

// The body's effect is seen once the thread has been waited for, by join(), by the end of the object,
// or by moving another thread into it; a thread moved out of an object is no longer waited for there.
TEST(JoinableThreadTest, EveryWayOfLettingGoWaitsForTheBody) {
  // Each body waits a little before it records its end, so that a missing wait would see nothing.
  const auto slowBody = [](std::atomic<int>& ended) {
    return [&ended] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++ended;
    };
  };
  std::atomic<int> ended{0};

  auto joined = startJoinableThread("t", slowBody(ended));
  ASSERT_TRUE(joined.has_value());
  joined->join();
  EXPECT_EQ(ended, 1);
  joined->join();  // nothing is held any more

  {
    auto dropped = startJoinableThread("t", slowBody(ended));
    ASSERT_TRUE(dropped.has_value());
  }
  EXPECT_EQ(ended, 2);

  auto replaced = startJoinableThread("t", slowBody(ended));
  auto replacement = startJoinableThread("t", slowBody(ended));
  ASSERT_TRUE(replaced.has_value() && replacement.has_value());
  *replaced = std::move(*replacement);
  EXPECT_GE(ended, 3);  // the first is waited for; the second may still run
  replacement->join();  // moved out: holds nothing, so returns at once
  replaced->join();
  EXPECT_EQ(ended, 4);

  std::vector<JoinableThread> group;
  for (int i = 0; i < 3; ++i) group.push_back(std::move(*startJoinableThread("t", slowBody(ended))));
  group.clear();
  EXPECT_EQ(ended, 7);
}

}  // namespace
}  // namespace tarnwick::platform
