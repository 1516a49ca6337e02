#include "schedule/scheduler.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_end.h"
#include "platform/thread.h"

namespace tarnwick::schedule {
namespace {

// The wall-clock instant at which the loop wakes for an activation. Activation times beyond the range of the
// clock's nanoseconds (an "@every" of centuries) are as good as never.
platform::WallTime deadlineOf(std::chrono::sys_seconds due) {
  constexpr std::chrono::sys_seconds kLatest =
      std::chrono::floor<std::chrono::seconds>(platform::WallTime::max());
  return due < kLatest ? platform::WallTime{due} : platform::WallTime::max();
}

// A run only starts a command, reads its output and writes its records: a small stack serves, and lets the
// system reuse the stacks of ended runs for hundreds of runs at once.
constexpr std::size_t kRunStackBytes = 256 * 1024;

// The due runs of one wake-up. The walk starts only the first; every run starts the next two of the batch
// (run i starts runs 2i+1 and 2i+2) before its own job. So the walk costs one thread start however many
// entries are due, and the starting of hundreds of threads is shared by the threads of the batch instead
// of falling to one thread that competes with all the running commands for the processor.
struct DueRun {
  std::shared_ptr<const Job> job;
  std::chrono::sys_seconds activation;
};

struct Batch {
  std::vector<DueRun> jobs;
  RunStarter startRun;
  std::shared_ptr<WaitableCount> runs;
  std::shared_ptr<WaitableCount> pending;
};

void startRunOfBatch(const std::shared_ptr<const Batch>& batch, std::size_t index) {
  batch->startRun([batch, index] {
    for (std::size_t next = 2 * index + 1; next <= 2 * index + 2 && next < batch->jobs.size(); ++next) {
      startRunOfBatch(batch, next);
    }
    batch->pending->remove();
    const DueRun& due = batch->jobs[index];
    (*due.job)(due.activation);
    batch->runs->remove();
  });
}

std::unique_ptr<platform::Sleeper> sleeperUnlessGiven(const SchedulerServices& services) {
  if (services.sleeper != nullptr) return nullptr;
  auto sleeper = platform::wallClockSleeper();
  if (!sleeper) platform::fatalStop("scheduler: cannot make its timer: " + sleeper.error().text);
  return std::move(*sleeper);
}

// The first activation of a start from `from`, an instant the caller read and has seen to the activations
// before. An expression's activation, like a multiple of the epoch's, may fall on `from` itself, a whole
// second the caller left to the loop; a delay counts from `from`, as from any start.
std::optional<std::chrono::sys_seconds> firstActivationFrom(const Schedule& schedule,
                                                            platform::WallTime from) {
  const auto* constant = std::get_if<ConstantDelaySchedule>(&schedule);
  if (constant != nullptr && !constant->onEpochMultiples) return nextActivation(schedule, from);
  return nextActivation(schedule, from - std::chrono::nanoseconds{1});
}

}  // namespace

Scheduler::Scheduler(Model model, SchedulerServices services)
    : clock_(*services.clock),
      ownSleeper_(sleeperUnlessGiven(services)),
      sleeper_(services.sleeper != nullptr ? *services.sleeper : *ownSleeper_),
      startRun_(std::move(services.startRun)),
      nextActivationsChanged_(std::move(services.nextActivationsChanged)),
      model_(model) {}

Scheduler::~Scheduler() { stop(); }

bool Scheduler::activatesEarlier(const Entry& a, const Entry& b) {
  if (!a.next) return false;
  if (!b.next) return true;
  return *a.next < *b.next;
}

AddEntryResult Scheduler::addEntry(std::string_view expression, Job job) {
  Model model;
  bool delaysOnEpochMultiples = false;
  {
    platform::MutexLock lock(lock_);
    model = model_;
    delaysOnEpochMultiples = delaysOnEpochMultiples_;
  }
  std::expected<Schedule, platform::Error> schedule =
      parseSchedule(expression, model, delaysOnEpochMultiples);
  if (!schedule) return AddEntryResult{0, std::move(schedule.error())};

  auto sharedJob = std::make_shared<const Job>(std::move(job));
  platform::MutexLock lock(lock_);
  const std::int32_t id = ++lastId_;
  {
    platform::MutexLock mailbox(mailboxLock_);
    untaken_.push_back(Entry{id, std::move(*schedule), std::move(sharedJob), std::nullopt});
  }
  if (running_) sleeper_.wake();
  return AddEntryResult{id, std::nullopt};
}

void Scheduler::removeEntry(std::int32_t id) {
  std::shared_ptr<const Job> dropped;  // let go of after the locks: its destructor is its owner's code
  platform::MutexLock lock(lock_);
  // An ID not given yet names no entry, and must not be noted either: the entry given it next could be
  // taken at the loop's start while the note waits, and be dropped at the next wake-up.
  if (id <= 0 || id > lastId_) return;
  platform::MutexLock mailbox(mailboxLock_);
  if (const auto found = std::ranges::find(untaken_, id, &Entry::id); found != untaken_.end()) {
    dropped = std::move(found->job);
    untaken_.erase(found);
    return;
  }
  // Not in the mailbox: the running loop holds it (or it is gone already, and the loop finds nothing to
  // drop). stop() holds lock_ from its request until the loop has ended, so a loop seen running here takes
  // the mailbox at least once more, and the removal is applied then at the latest.
  if (running_) removals_.insert(id);
}

void Scheduler::setDelaysOnEpochMultiples(bool onMultiples) {
  platform::MutexLock lock(lock_);
  delaysOnEpochMultiples_ = onMultiples;
}

void Scheduler::setModel(Model model) {
  platform::MutexLock lock(lock_);
  model_ = model;
}

void Scheduler::start() { startLoop(std::nullopt); }

void Scheduler::start(platform::WallTime from) { startLoop(from); }

void Scheduler::startLoop(std::optional<platform::WallTime> from) {
  platform::MutexLock lock(lock_);
  if (running_) return;
  running_ = true;
  auto loop = platform::startJoinableThread("scheduler", [this, from] { runLoop(from); });
  if (!loop) platform::fatalStop("scheduler: cannot start the run loop: " + loop.error().text);
  loop_ = std::move(*loop);
}

std::shared_future<void> Scheduler::stop() {
  platform::MutexLock lock(lock_);
  if (running_) {
    {
      platform::MutexLock mailbox(mailboxLock_);
      stopRequested_ = true;
    }
    sleeper_.wake();
    loop_.join();  // the loop ends as soon as it has taken the request
    {
      platform::MutexLock mailbox(mailboxLock_);
      stopRequested_ = false;
    }
    running_ = false;
  }
  return runs_->whenZero();
}

void Scheduler::runLoop(std::optional<platform::WallTime> from) {
  std::vector<Entry> entries;
  {
    platform::MutexLock mailbox(mailboxLock_);
    entries.swap(untaken_);
  }
  platform::WallTime reading = clock_.now();
  for (Entry& entry : entries) {
    entry.next = from ? firstActivationFrom(entry.schedule, *from) : nextActivation(entry.schedule, reading);
  }
  publishNextActivations(entries);

  for (;;) {
    std::sort(entries.begin(), entries.end(), activatesEarlier);

    // The wait ends when the wall clock reaches the first activation time, however the time in between
    // passes (a suspended machine, a clock set or slewed); with nothing to run, only a wake ends it. Any
    // wake-up reads the clock afresh, so one that finds nothing due only leads to the next wait.
    platform::WallTime deadline = platform::WallTime::max();
    if (!entries.empty() && entries.front().next) deadline = deadlineOf(*entries.front().next);
    sleeper_.sleepUntil(deadline);

    std::vector<Entry> arrived;
    std::set<std::int32_t> removed;
    bool stopping = false;
    {
      platform::MutexLock mailbox(mailboxLock_);
      removed.swap(removals_);
      stopping = stopRequested_;
      if (!stopping) arrived.swap(untaken_);
    }
    // Before the walk, and before the entries are handed back at a stop. Outside the lock, since letting go
    // of a job runs its owner's destructors. Erasing keeps the order of the rest (sorted for the walk) and
    // touches no other entry's next activation time.
    std::erase_if(entries, [&removed](const Entry& entry) { return removed.contains(entry.id); });
    if (stopping) {
      // Entries added too late for the loop to take them stay behind its own, for the next start. stop()
      // holds lock_ until the loop has ended, so no entry came or went since the mailbox was read above.
      platform::MutexLock mailbox(mailboxLock_);
      for (Entry& entry : untaken_) entries.push_back(std::move(entry));
      untaken_ = std::move(entries);
      break;
    }

    reading = clock_.now();
    startDueRuns(entries, reading);
    for (Entry& entry : arrived) {
      entry.next = nextActivation(entry.schedule, reading);
      entries.push_back(std::move(entry));
    }
    publishNextActivations(entries);
  }
  pendingStarts_->whenZero().wait();
}

// Starts every entry due at `reading`, in activation order, then works out each one's next time from that
// same reading: times that passed while the machine slept are not made up. The runs are handed over as one
// batch before any search, so the last of many entries due together is not held back by the searches of
// the others.
void Scheduler::startDueRuns(std::vector<Entry>& entries, platform::WallTime reading) {
  auto batch = std::make_shared<Batch>();
  for (const Entry& entry : entries) {
    // Activation times are whole seconds, so comparing with the reading's whole second is exact and keeps
    // far-future times (an "@every" of centuries) out of nanosecond arithmetic.
    if (!entry.next || *entry.next > std::chrono::floor<std::chrono::seconds>(reading)) break;
    batch->jobs.push_back({entry.job, *entry.next});
  }
  const std::size_t due = batch->jobs.size();
  if (due == 0) return;
  batch->startRun = startRun_;
  batch->runs = runs_;
  batch->pending = pendingStarts_;
  runs_->add(due);
  pendingStarts_->add(due);
  startRunOfBatch(batch, 0);
  for (std::size_t i = 0; i < due; ++i) entries[i].next = nextActivation(entries[i].schedule, reading);
}

std::map<std::int32_t, std::optional<std::chrono::sys_seconds>> Scheduler::nextActivations() const {
  platform::MutexLock lock(publishedLock_);
  return published_;
}

// A wake-up that changed no time, such as one for a clock that was set, tells nobody.
void Scheduler::publishNextActivations(const std::vector<Entry>& entries) {
  std::map<std::int32_t, std::optional<std::chrono::sys_seconds>> times;
  for (const Entry& entry : entries) times.emplace(entry.id, entry.next);
  {
    platform::MutexLock lock(publishedLock_);
    if (times == published_) return;
    published_.swap(times);
  }
  if (nextActivationsChanged_) nextActivationsChanged_();
}

void SchedulerServices::startRunOnThread(std::function<void()> run) {
  const std::expected<void, platform::Error> started =
      platform::startDetachedThread("run", std::move(run), kRunStackBytes);
  if (!started) platform::fatalStop("scheduler: cannot start a run: " + started.error().text);
}

std::unique_ptr<Scheduler> newScheduler(Model model) { return std::make_unique<Scheduler>(model); }

std::unique_ptr<Scheduler> newScheduler(Model model, SchedulerServices services) {
  return std::make_unique<Scheduler>(model, std::move(services));
}

AddEntryResult addEntry(Scheduler& scheduler, std::string_view expression, Job job) {
  return scheduler.addEntry(expression, std::move(job));
}

void removeEntry(Scheduler& scheduler, std::int32_t id) { scheduler.removeEntry(id); }

void setModel(Scheduler& scheduler, Model model) { scheduler.setModel(model); }

void startScheduler(Scheduler& scheduler) { scheduler.start(); }

void startScheduler(Scheduler& scheduler, platform::WallTime from) { scheduler.start(from); }

std::shared_future<void> stopScheduler(Scheduler& scheduler) { return scheduler.stop(); }

}  // namespace tarnwick::schedule
