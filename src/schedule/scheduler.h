#pragma once
// The scheduler: a list of entries (an ID, a schedule and a job each) and a run loop on its own thread that
// sleeps until the earliest activation time and starts every due job on a thread of its own.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/mutex.h"
#include "platform/sleeper.h"
#include "platform/thread.h"
#include "platform/thread_annotations.h"
#include "schedule/schedule.h"
#include "schedule/waitable_count.h"

namespace tarnwick::schedule {

// What an entry runs at each of its activations. It is told the activation it runs for, the whole second
// its schedule gave, whatever the instant the run starts; a job without a parameter is not.
class Job {
 public:
  Job() = default;
  template <typename Run>
  requires std::invocable<Run&, std::chrono::sys_seconds> Job(Run run) : run_(std::move(run)) {}
  template <typename Run>
  requires(std::invocable<Run&> && !std::invocable<Run&, std::chrono::sys_seconds>) Job(Run run)
      : run_([run = std::move(run)](std::chrono::sys_seconds) mutable { run(); }) {}

  void operator()(std::chrono::sys_seconds activation) const { run_(activation); }

 private:
  std::function<void(std::chrono::sys_seconds)> run_;
};

struct AddEntryResult {
  std::int32_t id = 0;                   // 0 when the expression was refused
  std::optional<platform::Error> error;  // the parser's message, unchanged
};

// Starts one run (the job followed by the scheduler's own bookkeeping) so that it proceeds on its own.
using RunStarter = std::function<void(std::function<void()> run)>;

// What the run loop takes from the machine. Tests replace the clock and the sleeper to run weeks of
// activations in milliseconds, and may start runs inline so that every run sees the clock of its wake-up.
// The clock and a sleeper given here must outlive the scheduler.
struct SchedulerServices {
  const platform::Clock* clock = &platform::systemClock();
  platform::Sleeper* sleeper = nullptr;  // none: the scheduler sleeps on a wall-clock sleeper of its own
  RunStarter startRun = startRunOnThread;
  // Called on the run loop's thread, outside its locks, whenever the next activation times it publishes
  // (see Scheduler::nextActivations) have changed; none: nobody is told.
  std::function<void()> nextActivationsChanged = {};

  // The machine's runs: one detached thread each, never joined (the process ends with runs in flight).
  static void startRunOnThread(std::function<void()> run);
};

// The destructor stops a running loop; runs still in flight finish on their own threads.
class Scheduler {
 public:
  // An empty scheduler that is not running, parsing in `model` until setModel changes it.
  explicit Scheduler(Model model, SchedulerServices services = {});
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Parses `expression` in the current model (outside the lock) and appends an entry with the next ID, 1
  // for the first. A refused expression gives ID 0 and the parser's error, and uses up no ID. An entry added
  // while the scheduler runs is handed to the run loop, which works out its first activation time from the
  // clock when it takes it.
  AddEntryResult addEntry(std::string_view expression, Job job) EXCLUDES(lock_, mailboxLock_);

  // Removes the entry with this ID wherever it is: held by the running loop, handed to it and not yet
  // taken, or kept while the scheduler is not running. An ID never given or already removed is ignored.
  // Once the call returns, no run of the entry starts, with one exception: a walk whose wake-up had already
  // taken the mailbox when the call came may still start one (the removal reaches the loop through the
  // mailbox, see removals_), so a caller that must rule that out checks a flag of its own in the job. Runs
  // under way go on and count towards stop()'s signal as before. No other entry's next activation time
  // changes. The loop is not woken for it: it lets go of the job of an entry it holds at its next wake-up.
  void removeEntry(std::int32_t id) EXCLUDES(lock_, mailboxLock_);

  // Expressions added from now on are parsed in `model`; entries added before keep their schedules. An
  // addEntry already under way may still parse in the model it found.
  void setModel(Model model) EXCLUDES(lock_);

  // With true, "@every" entries added from now on fall on the multiples of their delay since the Unix epoch
  // (see ConstantDelaySchedule), as on every other machine that shares the configuration; with false, they
  // count from their start again. Entries added before keep their schedules.
  void setDelaysOnEpochMultiples(bool onMultiples) EXCLUDES(lock_);

  // Starts the run loop on its own thread unless it is already running; returns at once. The first
  // activation times are those after the loop's first reading of the clock, or, given `from`, those at or
  // after it: an instant the caller read before, up to which it has seen to the activations itself, so
  // that none falls between its reading and the loop's.
  void start() EXCLUDES(lock_);
  void start(platform::WallTime from) EXCLUDES(lock_);

  // Ends the run loop (waiting for a wake-up's walk in progress to finish) so that no further job starts,
  // and gives a signal raised once every run started so far has finished. Runs in progress are not
  // interrupted. A scheduler that is not running gives the signal at once.
  std::shared_future<void> stop() EXCLUDES(lock_, mailboxLock_);

  // The next activation time of each entry the run loop holds, by ID, as of its last wake-up (none: the
  // schedule has no further one). Entries the loop has not taken yet, and those of a scheduler never
  // started, are missing. Any thread may ask; the answer is a copy.
  std::map<std::int32_t, std::optional<std::chrono::sys_seconds>> nextActivations() const
      EXCLUDES(publishedLock_);

 private:
  struct Entry {
    std::int32_t id;
    Schedule schedule;
    std::shared_ptr<const Job> job;  // shared with the runs, which may outlive the scheduler
    std::optional<std::chrono::sys_seconds> next;
  };

  // Earliest first; entries without a next activation time last.
  static bool activatesEarlier(const Entry& a, const Entry& b);

  void startLoop(std::optional<platform::WallTime> from) EXCLUDES(lock_);
  void runLoop(std::optional<platform::WallTime> from) EXCLUDES(mailboxLock_);
  void startDueRuns(std::vector<Entry>& entries, platform::WallTime reading);
  void publishNextActivations(const std::vector<Entry>& entries) EXCLUDES(publishedLock_);

  const platform::Clock& clock_;
  const std::unique_ptr<platform::Sleeper> ownSleeper_;  // when the services brought none
  platform::Sleeper& sleeper_;
  const RunStarter startRun_;
  const std::function<void()> nextActivationsChanged_;

  // The scheduler's lock. Taken before the mailbox lock when both are held.
  platform::Mutex lock_;
  Model model_ GUARDED_BY(lock_);
  bool delaysOnEpochMultiples_ GUARDED_BY(lock_) = false;
  bool running_ GUARDED_BY(lock_) = false;
  std::int32_t lastId_ GUARDED_BY(lock_) = 0;
  platform::JoinableThread loop_ GUARDED_BY(lock_);

  // What passes between the run loop and the other threads. The loop takes the entries at its start, and
  // those added and the removals made while it runs, but only between its sleeps, so a stop request waits
  // for the walk of a wake-up to finish; when it ends it hands its entries back, and they stay here for the
  // next start.
  platform::Mutex mailboxLock_;
  bool stopRequested_ GUARDED_BY(mailboxLock_) = false;
  std::vector<Entry> untaken_ GUARDED_BY(mailboxLock_);
  // IDs of entries the running loop holds, removed since it last took the mailbox. An entry still in
  // untaken_ is removed from there at once instead. The loop takes the mailbox after every sleep and before
  // it starts any run, so a removal needs no wake-up of its own: left until the loop wakes anyway (at the
  // latest at the removed entry's own activation time, which then starts nothing), it is applied before
  // the walk of that wake-up, or before the entries are handed back at a stop. Only a walk whose wake-up
  // took the mailbox before the removal came can still start a run of the entry.
  std::set<std::int32_t> removals_ GUARDED_BY(mailboxLock_);

  // What nextActivations answers; written by the run loop alone.
  mutable platform::Mutex publishedLock_;
  std::map<std::int32_t, std::optional<std::chrono::sys_seconds>> published_ GUARDED_BY(publishedLock_);

  const std::shared_ptr<WaitableCount> runs_ = std::make_shared<WaitableCount>();  // started, not finished
  // Runs handed over by walks whose jobs have not begun yet. The run loop waits for it to fall to zero
  // before it ends, so that no job begins once the scheduler has been stopped.
  const std::shared_ptr<WaitableCount> pendingStarts_ = std::make_shared<WaitableCount>();
};

// The entry points by the names the rest of the program knows them by; each forwards to the member.
std::unique_ptr<Scheduler> newScheduler(Model model);
std::unique_ptr<Scheduler> newScheduler(Model model, SchedulerServices services);
AddEntryResult addEntry(Scheduler& scheduler, std::string_view expression, Job job);
void removeEntry(Scheduler& scheduler, std::int32_t id);
void setModel(Scheduler& scheduler, Model model);
void startScheduler(Scheduler& scheduler);
void startScheduler(Scheduler& scheduler, platform::WallTime from);
std::shared_future<void> stopScheduler(Scheduler& scheduler);

}  // namespace tarnwick::schedule
