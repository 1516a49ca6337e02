/*
 * Keeps the task list and, by task ID, the runs going on and the last result, under one lock. A
 * registration replaces the list and carries over the runs of IDs that stay. Run events look up
 * their ID, change its entry and tell the listener after releasing the lock. A snapshot joins this
 * state with what the two callbacks answer.
 */
#include "status/status_board.h"

#include <utility>

namespace tarnwick::status {

StatusBoard::StatusBoard(ProcessFacts facts, NextActivations nextActivations)
    : facts_(std::move(facts)), nextActivations_(std::move(nextActivations)) {}

void StatusBoard::tasksRegistered(std::vector<RegisteredTask> tasks, platform::WallTime when) {
  {
    platform::MutexLock lock(lock_);
    std::map<std::int32_t, Runs> kept;
    for (const RegisteredTask& task : tasks) {
      // Refused tasks share ID 0, so they get no entry for runs, but they stay in the task list.
      if (task.id == 0) continue;
      const auto known = runs_.find(task.id);
      kept[task.id] = known != runs_.end() ? std::move(known->second) : Runs{};
    }
    runs_ = std::move(kept);
    tasks_ = std::move(tasks);
    configurationApplied_ = when;
  }
  // The lock is released by here, so the listener may take a snapshot, which acquires the same
  // lock.
  touched();
}

void StatusBoard::runStarted(std::int32_t id, platform::WallTime start) {
  {
    platform::MutexLock lock(lock_);
    const auto runs = runs_.find(id);
    if (runs == runs_.end()) return;
    runs->second.alive.insert(start);
  }
  touched();
}

void StatusBoard::runEnded(std::int32_t id, platform::WallTime start, platform::WallTime end,
                           std::string result) {
  {
    platform::MutexLock lock(lock_);
    const auto runs = runs_.find(id);
    if (runs == runs_.end()) return;
    // Erasing through the iterator drops one start; erasing by value would also drop overlapping
    // runs that started at the same instant.
    if (const auto alive = runs->second.alive.find(start); alive != runs->second.alive.end()) {
      runs->second.alive.erase(alive);
    }
    runs->second.last = LastRun{start, end, std::move(result)};
  }
  touched();
}

void StatusBoard::runSkipped(std::int32_t id, platform::WallTime at) {
  activationWithoutRun(id, at, kSkipped);
}

void StatusBoard::runTakenElsewhere(std::int32_t id, platform::WallTime at) {
  activationWithoutRun(id, at, kTakenElsewhere);
}

void StatusBoard::activationWithoutRun(std::int32_t id, platform::WallTime at, const char* result) {
  {
    platform::MutexLock lock(lock_);
    const auto runs = runs_.find(id);
    if (runs == runs_.end()) return;
    runs->second.last = LastRun{at, at, result};
  }
  touched();
}

void StatusBoard::touched() const {
  if (listener_) listener_();
}

StatusSnapshot StatusBoard::snapshot() const {
  // Asked before the board's lock: the scheduler's answer needs none of it.
  const std::map<std::int32_t, std::optional<std::chrono::sys_seconds>> next =
      nextActivations_ ? nextActivations_() : decltype(next){};
  // The process facts are const and need no lock; the cluster's state is also asked for before the
  // lock is taken.
  StatusSnapshot snapshot{facts_.processId,
                          facts_.mode,
                          facts_.version,
                          facts_.started,
                          facts_.configurationFile,
                          std::nullopt,
                          {},
                          clusterState_ ? clusterState_() : std::nullopt};
  platform::MutexLock lock(lock_);
  snapshot.configurationApplied = configurationApplied_;
  snapshot.tasks.reserve(tasks_.size());
  for (const RegisteredTask& task : tasks_) {
    TaskState state{task, std::nullopt, 0, std::nullopt, std::nullopt};
    if (const auto scheduled = next.find(task.id); task.id != 0 && scheduled != next.end()) {
      state.nextActivation = scheduled->second;
    }
    if (const auto runs = runs_.find(task.id); runs != runs_.end()) {
      state.runsAlive = runs->second.alive.size();
      // The multiset is sorted, so its first start is the oldest: of runs started at 03:00:01 and
      // 03:00:02, the first counts until it ends.
      if (!runs->second.alive.empty()) state.aliveSince = *runs->second.alive.begin();
      state.lastRun = runs->second.last;
    }
    snapshot.tasks.push_back(std::move(state));
  }
  return snapshot;
}

}  // namespace tarnwick::status
