#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <thread>

#include "platform/thread.h"

namespace tarnwick::platform {
namespace {

struct ThreadFacts {
  std::thread::id id;
  std::size_t stackBytes = 0;
  bool detached = false;
};

ThreadFacts factsOfCurrentThread() {
  ThreadFacts facts{std::this_thread::get_id()};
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
    ASSERT_TRUE(startDetachedThread([facts] { facts->set_value(factsOfCurrentThread()); }, c.asked))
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

}  // namespace
}  // namespace tarnwick::platform
