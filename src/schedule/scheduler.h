#pragma once
// The scheduler: a list of entries (a schedule and a job each) and a run loop on its own thread that sleeps
// until the earliest activation time and starts every due job on a thread of its own.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/clock.h"
#include "platform/error.h"
#include "schedule/schedule.h"

namespace tarnwick::schedule {

using Job = std::function<void()>;

struct AddEntryResult {
  std::int32_t id = 0;                   // 0 when the expression was refused
  std::optional<platform::Error> error;  // the parser's message, unchanged
};

class Scheduler;

// A wait of `duration` that ends early once `interrupted()` holds. It is called with `lock` held and must
// check `interrupted` under it; `wake` is notified whenever `interrupted` may have become true.
using WaitFunction =
    std::function<void(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                       std::chrono::nanoseconds duration, const std::function<bool()>& interrupted)>;

// Starts one run (the job followed by the scheduler's own bookkeeping) so that it proceeds on its own.
using RunStarter = std::function<void(std::function<void()> run)>;

// What the run loop takes from the machine. Tests replace the clock and the wait to run weeks of
// activations in milliseconds, and may start runs inline so that every run sees the clock of its wake-up.
struct SchedulerServices {
  const platform::Clock* clock = &platform::systemClock();
  WaitFunction wait = waitOnSteadyClock;
  RunStarter startRun = startRunOnThread;

  // The machine's wait: a condition-variable wait on the monotonic clock, so that setting the wall clock
  // does not stretch or cut it short.
  static void waitOnSteadyClock(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                                std::chrono::nanoseconds duration, const std::function<bool()>& interrupted);
  // The machine's runs: one detached thread each, never joined (the process ends with runs in flight).
  static void startRunOnThread(std::function<void()> run);
};

// An empty scheduler that is not running, parsing in `model`, on the machine's clock.
std::unique_ptr<Scheduler> newScheduler(Model model);
std::unique_ptr<Scheduler> newScheduler(Model model, SchedulerServices services);

// Parses `expression` (outside the lock) and appends an entry with the next ID, 1 for the first. A refused
// expression gives ID 0 and the parser's error, and uses up no ID. An entry added while the scheduler runs
// is handed to the run loop, which works out its first activation time from the clock when it takes it.
AddEntryResult addEntry(Scheduler& scheduler, std::string_view expression, Job job);

// Starts the run loop on its own thread unless it is already running; returns at once.
void startScheduler(Scheduler& scheduler);

// Ends the run loop (waiting for a wake-up's walk in progress to finish) so that no further job starts, and
// gives a signal raised once every run started so far has finished. Runs in progress are not interrupted.
// A scheduler that is not running gives the signal at once.
std::shared_future<void> stopScheduler(Scheduler& scheduler);

// The destructor stops a running loop; runs still in flight finish on their own threads.
class Scheduler {
 public:
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

 private:
  struct State;
  explicit Scheduler(Model model, SchedulerServices services);

  friend std::unique_ptr<Scheduler> newScheduler(Model model, SchedulerServices services);
  friend AddEntryResult addEntry(Scheduler& scheduler, std::string_view expression, Job job);
  friend void startScheduler(Scheduler& scheduler);
  friend std::shared_future<void> stopScheduler(Scheduler& scheduler);

  std::unique_ptr<State> state_;
};

}  // namespace tarnwick::schedule
