#pragma once
// The door through which instances that share one configuration agree on which of them runs an activation.
// The registration's runs go through it when the configuration names a cluster; without one there is none,
// and every activation runs here.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "schedule/schedule.h"

namespace tarnwick::tasks {

// A task as every machine of a cluster knows it: its expression and its command, as written. Its folder,
// environment and time limit may differ from machine to machine.
struct ClusterTask {
  ClusterTask(std::string expression, std::string command)
      : expression(std::move(expression)),
        command(std::move(command)),
        activationStep(stepOf(this->expression)) {}

  std::string expression;
  std::string command;
  // What the activations are numbered by: an "@every" delay, whose activations fall on the epoch's
  // multiples of it, else one second.
  std::chrono::seconds activationStep;

 private:
  static std::chrono::seconds stepOf(std::string_view expression) {
    const auto schedule = schedule::parseSchedule(expression, schedule::Model::Seconds);
    const auto* constant = schedule ? std::get_if<schedule::ConstantDelaySchedule>(&*schedule) : nullptr;
    return constant != nullptr ? constant->delay : std::chrono::seconds(1);
  }
};

// What a request to the cluster came to: this machine has it, another machine has it, or the cluster could
// not be asked (`failure` says why).
enum class ClaimOutcome { kWon, kLost, kFailed };

struct Claim {
  ClaimOutcome outcome = ClaimOutcome::kFailed;
  std::string failure;
};

// A run of a task marked as alive for the whole cluster; the mark goes with this object.
class RunningMark {
 public:
  virtual ~RunningMark() = default;
};

// The outcome of marking a run as alive: won with its mark, lost while a run is alive on some machine, or
// failed.
struct Marking {
  Claim claim;
  std::unique_ptr<RunningMark> mark;
};

class ActivationClaims {
 public:
  virtual ~ActivationClaims() = default;

  // Claims the task's activation for this machine; exactly one machine wins each.
  virtual Claim claim(const ClusterTask& task, std::chrono::sys_seconds activation) = 0;

  // For a task that skips overlapping runs: marks a run of it as alive, unless one is alive on any machine.
  virtual Marking markRunning(const ClusterTask& task) = 0;
};

}  // namespace tarnwick::tasks
