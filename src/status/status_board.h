#pragma once
// What a running tarnwick tells about itself in its status file: the process, the configuration it applied,
// and per task its schedule and the state of its runs. The board collects it as it changes, from the
// registration and from the runs on their own threads, and tells one listener after each change; the file
// is written from snapshots of it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace tarnwick::status {

// A task as the registration made it; a refused one has ID 0 and its reason.
struct RegisteredTask {
  std::int32_t id = 0;
  std::string name;  // "" when the task has none
  std::string expression;
  std::string command;
  std::string refusal;  // "" for a registered task

  friend bool operator==(const RegisteredTask&, const RegisteredTask&) = default;
};

// How the last run of a task ended: "ok", the error record's message, kSkipped for an activation that
// started nothing, or kTakenElsewhere for one another machine of the cluster ran. Those two start and end
// at their activation and take no time.
struct LastRun {
  platform::WallTime start;
  platform::WallTime end;
  std::string result;
};

inline constexpr char kRunSucceeded[] = "ok";
inline constexpr char kSkipped[] = "skipped, still running";
inline constexpr char kTakenElsewhere[] = "taken by another machine";

struct TaskState {
  RegisteredTask task;
  std::optional<std::chrono::sys_seconds> nextActivation;  // none: not scheduled (refused, or no further one)
  std::size_t runsAlive = 0;
  std::optional<platform::WallTime> aliveSince;  // the start of the oldest run alive
  std::optional<LastRun> lastRun;
};

// The cluster the tasks' activations are claimed from: its name, and whether etcd answered the last request
// (none before the first).
struct ClusterState {
  std::string name;
  std::optional<bool> answered;
};

// The process and its tasks at one moment.
struct StatusSnapshot {
  std::uint64_t processId = 0;
  std::string mode;  // "console" or "service"
  std::string version;
  platform::WallTime started;
  std::string configurationFile;
  std::optional<platform::WallTime> configurationApplied;
  std::vector<TaskState> tasks;
  std::optional<ClusterState> cluster;  // none without a cluster
};

// What the board is told of the process once, before anything else.
struct ProcessFacts {
  std::uint64_t processId = 0;
  std::string mode;
  std::string version;
  platform::WallTime started;
  std::string configurationFile;  // the one file it reads, at the start and at every reload
};

class StatusBoard {
 public:
  // `nextActivations` gives each scheduled task's next activation time by ID when a snapshot is taken.
  using NextActivations = std::function<std::map<std::int32_t, std::optional<std::chrono::sys_seconds>>()>;

  StatusBoard(ProcessFacts facts, NextActivations nextActivations);

  // Gives the cluster's state when a snapshot is taken; set it before the board is shared between threads.
  void setClusterState(std::function<std::optional<ClusterState>()> clusterState) {
    clusterState_ = std::move(clusterState);
  }

  // Called after every change, on the thread that made it and outside the board's lock; set it before the
  // board is shared between threads.
  void setListener(std::function<void()> listener) { listener_ = std::move(listener); }

  // The configuration applied at `when` registered these tasks, in its order (at the start and at every
  // reload). A task whose ID stays keeps what its runs told; what the runs of a task that is gone tell
  // afterwards is ignored.
  void tasksRegistered(std::vector<RegisteredTask> tasks, platform::WallTime when) EXCLUDES(lock_);

  // A run of the task with ID `id` started at `start`; one that ended, with its result. A task the board
  // does not know (removed meanwhile) is ignored.
  void runStarted(std::int32_t id, platform::WallTime start) EXCLUDES(lock_);
  void runEnded(std::int32_t id, platform::WallTime start, platform::WallTime end, std::string result)
      EXCLUDES(lock_);
  // An activation of the task that started nothing since its previous run is still going.
  void runSkipped(std::int32_t id, platform::WallTime at) EXCLUDES(lock_);
  // An activation of the task that another machine of its cluster claimed, and so started nothing here.
  void runTakenElsewhere(std::int32_t id, platform::WallTime at) EXCLUDES(lock_);

  // Something outside the board changed what a snapshot shows (the next activation times): tells the
  // listener.
  void touched() const;

  StatusSnapshot snapshot() const EXCLUDES(lock_);

 private:
  struct Runs {
    std::multiset<platform::WallTime> alive;  // the starts of the runs going on
    std::optional<LastRun> last;
  };

  const ProcessFacts facts_;
  // An activation that started no run here ends the task's last run with `result`, at the activation.
  void activationWithoutRun(std::int32_t id, platform::WallTime at, const char* result) EXCLUDES(lock_);

  const NextActivations nextActivations_;
  std::function<void()> listener_;
  std::function<std::optional<ClusterState>()> clusterState_;

  mutable platform::Mutex lock_;
  std::optional<platform::WallTime> configurationApplied_ GUARDED_BY(lock_);
  std::vector<RegisteredTask> tasks_ GUARDED_BY(lock_);
  std::map<std::int32_t, Runs> runs_ GUARDED_BY(lock_);  // of the registered tasks, by ID
};

}  // namespace tarnwick::status
