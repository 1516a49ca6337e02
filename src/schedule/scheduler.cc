#include "schedule/scheduler.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_end.h"
#include "platform/thread.h"

namespace tarnwick::schedule {
namespace {

using std::chrono::sys_seconds;

// The wait when nothing is due: about 11.4 years, in effect for ever, and still far from overflowing the
// monotonic clock's nanosecond count.
constexpr std::chrono::nanoseconds kIdleWait = std::chrono::hours(100000);

// The time from `now` until `due`, never longer than the idle wait: a due time centuries away must not
// overflow the nanosecond count of the wait.
std::chrono::nanoseconds waitUntil(std::chrono::sys_seconds due, platform::WallTime now) {
  const std::chrono::sys_seconds latest =
      std::chrono::floor<std::chrono::seconds>(now) + std::chrono::duration_cast<std::chrono::seconds>(kIdleWait);
  return due < latest ? due - now : kIdleWait;
}

// A run only starts a command, reads its output and writes its records: a small stack serves, and lets the
// system reuse the stacks of ended runs for hundreds of runs at once.
constexpr std::size_t kRunStackBytes = 256 * 1024;

struct Entry {
  Schedule schedule;
  std::shared_ptr<const Job> job;  // shared with the runs, which may outlive the scheduler
  std::optional<sys_seconds> next;
};

// The count of runs in progress and the completion signals waiting for it to fall to zero. Runs hold it
// by shared pointer, so a run that ends after its scheduler is gone still has somewhere to report.
class RunCount {
 public:
  void raise(std::int64_t count) {
    std::lock_guard lock(mutex_);
    inProgress_ += count;
  }

  void lower() {
    std::lock_guard lock(mutex_);
    if (--inProgress_ != 0) return;
    for (std::promise<void>& waiter : waiters_) waiter.set_value();
    waiters_.clear();
  }

  std::shared_future<void> completion() {
    std::lock_guard lock(mutex_);
    std::promise<void> promise;
    std::shared_future<void> signal = promise.get_future().share();
    if (inProgress_ == 0) {
      promise.set_value();
    } else {
      waiters_.push_back(std::move(promise));
    }
    return signal;
  }

 private:
  std::mutex mutex_;
  std::int64_t inProgress_ = 0;
  std::vector<std::promise<void>> waiters_;
};

// The runs handed over by walks whose jobs have not begun yet. The run loop waits for it to fall to zero
// before it ends, so that no job begins once the scheduler has been stopped.
class PendingStarts {
 public:
  void add(std::size_t count) {
    std::lock_guard lock(mutex_);
    pending_ += count;
  }

  void started() {
    std::lock_guard lock(mutex_);
    // Notified under the lock: the waiter may destroy the scheduler as soon as it sees zero.
    if (--pending_ == 0) allStarted_.notify_all();
  }

  void waitForAll() {
    std::unique_lock lock(mutex_);
    allStarted_.wait(lock, [this] { return pending_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable allStarted_;
  std::size_t pending_ = 0;
};

// The due runs of one wake-up. The walk starts only the first; every run starts the next two of the batch
// (run i starts runs 2i+1 and 2i+2) before its own job. So the walk costs one thread start however many
// entries are due, and the starting of hundreds of threads is shared by the threads of the batch instead
// of falling to one thread that competes with all the running commands for the processor.
struct Batch {
  std::vector<std::shared_ptr<const Job>> jobs;
  RunStarter startRun;
  std::shared_ptr<RunCount> runs;
  std::shared_ptr<PendingStarts> pending;
};

void startRunOfBatch(const std::shared_ptr<const Batch>& batch, std::size_t index) {
  batch->startRun([batch, index] {
    for (std::size_t next = 2 * index + 1; next <= 2 * index + 2 && next < batch->jobs.size(); ++next) {
      startRunOfBatch(batch, next);
    }
    batch->pending->started();
    (*batch->jobs[index])();
    batch->runs->lower();
  });
}

// Earliest first; entries without a next activation time last.
bool activatesEarlier(const Entry& a, const Entry& b) {
  if (!a.next) return false;
  if (!b.next) return true;
  return *a.next < *b.next;
}

}  // namespace

struct Scheduler::State {
  State(Model model, SchedulerServices services) : model(model), services(std::move(services)) {}

  const Model model;
  const SchedulerServices services;

  // The scheduler's lock: guards `running`, `lastId`, `entries` (until the run loop owns them) and `loop`.
  std::mutex lock;
  bool running = false;
  std::int32_t lastId = 0;
  std::vector<Entry> entries;
  platform::JoinableThread loop;

  // What reaches the run loop while it runs. The loop looks only while it waits, so a stop request waits
  // for the walk of a wake-up to finish.
  std::mutex mailboxLock;
  std::condition_variable mailboxSignal;
  bool stopRequested = false;
  std::vector<Entry> added;

  const std::shared_ptr<RunCount> runs = std::make_shared<RunCount>();
  const std::shared_ptr<PendingStarts> pendingStarts = std::make_shared<PendingStarts>();

  void runLoop();
  void startDueRuns(platform::WallTime reading);
};

void Scheduler::State::runLoop() {
  const platform::Clock& clock = *services.clock;

  platform::WallTime reading = clock.now();
  for (Entry& entry : entries) entry.next = nextActivation(entry.schedule, reading);

  for (;;) {
    std::sort(entries.begin(), entries.end(), activatesEarlier);

    std::vector<Entry> arrived;
    {
      std::unique_lock mailbox(mailboxLock);
      // The wait is measured from a reading taken just before it, so the time the walk took does not
      // make the next wake-up late.
      std::chrono::nanoseconds wait = kIdleWait;
      if (!entries.empty() && entries.front().next) wait = waitUntil(*entries.front().next, clock.now());
      services.wait(mailbox, mailboxSignal, wait, [this] { return stopRequested || !added.empty(); });
      if (stopRequested) {
        pendingStarts->waitForAll();
        return;
      }
      arrived.swap(added);
    }

    reading = clock.now();
    startDueRuns(reading);
    for (Entry& entry : arrived) {
      entry.next = nextActivation(entry.schedule, reading);
      entries.push_back(std::move(entry));
    }
  }
}

// Starts every entry due at `reading`, in activation order, then works out each one's next time from that
// same reading: times that passed while the machine slept are not made up. The runs are handed over as one
// batch before any search, so the last of many entries due together is not held back by the searches of
// the others.
void Scheduler::State::startDueRuns(platform::WallTime reading) {
  auto batch = std::make_shared<Batch>();
  for (const Entry& entry : entries) {
    // Activation times are whole seconds, so comparing with the reading's whole second is exact and keeps
    // far-future times (an "@every" of centuries) out of nanosecond arithmetic.
    if (!entry.next || *entry.next > std::chrono::floor<std::chrono::seconds>(reading)) break;
    batch->jobs.push_back(entry.job);
  }
  const std::size_t due = batch->jobs.size();
  if (due == 0) return;
  batch->startRun = services.startRun;
  batch->runs = runs;
  batch->pending = pendingStarts;
  runs->raise(due);
  pendingStarts->add(due);
  startRunOfBatch(batch, 0);
  for (std::size_t i = 0; i < due; ++i) entries[i].next = nextActivation(entries[i].schedule, reading);
}

void SchedulerServices::waitOnSteadyClock(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                                          std::chrono::nanoseconds duration,
                                          const std::function<bool()>& interrupted) {
  // libstdc++ turns a steady-clock wait into a CLOCK_MONOTONIC futex wait with an absolute deadline.
  wake.wait_for(lock, duration, [&interrupted] { return interrupted(); });
}

void SchedulerServices::startRunOnThread(std::function<void()> run) {
  const std::expected<void, platform::Error> started =
      platform::startDetachedThread("run", std::move(run), kRunStackBytes);
  if (!started) platform::fatalStop("scheduler: cannot start a run: " + started.error().text);
}

Scheduler::Scheduler(Model model, SchedulerServices services)
    : state_(std::make_unique<State>(model, std::move(services))) {}

Scheduler::~Scheduler() { stopScheduler(*this); }

std::unique_ptr<Scheduler> newScheduler(Model model) { return newScheduler(model, SchedulerServices{}); }

std::unique_ptr<Scheduler> newScheduler(Model model, SchedulerServices services) {
  return std::unique_ptr<Scheduler>(new Scheduler(model, std::move(services)));
}

AddEntryResult addEntry(Scheduler& scheduler, std::string_view expression, Job job) {
  Scheduler::State& state = *scheduler.state_;
  std::expected<Schedule, platform::Error> schedule = parseSchedule(expression, state.model);
  if (!schedule) return AddEntryResult{0, std::move(schedule.error())};

  Entry entry{std::move(*schedule), std::make_shared<const Job>(std::move(job)), std::nullopt};
  std::lock_guard lock(state.lock);
  const std::int32_t id = ++state.lastId;
  if (state.running) {
    {
      std::lock_guard mailbox(state.mailboxLock);
      state.added.push_back(std::move(entry));
    }
    state.mailboxSignal.notify_one();
  } else {
    state.entries.push_back(std::move(entry));
  }
  return AddEntryResult{id, std::nullopt};
}

void startScheduler(Scheduler& scheduler) {
  Scheduler::State& state = *scheduler.state_;
  std::lock_guard lock(state.lock);
  if (state.running) return;
  state.running = true;
  auto loop = platform::startJoinableThread("scheduler", [&state] { state.runLoop(); });
  if (!loop) platform::fatalStop("scheduler: cannot start the run loop: " + loop.error().text);
  state.loop = std::move(*loop);
}

std::shared_future<void> stopScheduler(Scheduler& scheduler) {
  Scheduler::State& state = *scheduler.state_;
  std::lock_guard lock(state.lock);
  if (state.running) {
    {
      std::lock_guard mailbox(state.mailboxLock);
      state.stopRequested = true;
    }
    state.mailboxSignal.notify_one();
    state.loop.join();  // the loop ends as soon as it has taken the request
    state.stopRequested = false;
    // Entries added too late for the loop to take them stay for the next start.
    for (Entry& entry : state.added) state.entries.push_back(std::move(entry));
    state.added.clear();
    state.running = false;
  }
  return state.runs->completion();
}

}  // namespace tarnwick::schedule
