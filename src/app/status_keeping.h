#pragma once
// The status file of a running tarnwick: its board, told by the registration and the runs, written by a
// writer of its own whenever the board or the scheduler's next activation times change.

#include <atomic>
#include <string>

#include "schedule/scheduler.h"
#include "status/status_board.h"
#include "status/status_writer.h"

namespace tarnwick::app {

class StatusKeeping {
 public:
  // For the process in `mode` ("console" or "service"), whose configuration initConfig has read.
  explicit StatusKeeping(std::string mode);

  // Makes the scheduler's next activation times part of what is written and tells the board when they
  // change; call with the services of the scheduler before it is made.
  void watchNextActivations(schedule::SchedulerServices& services);
  // The scheduler those services were given to; before the first task is registered.
  void useScheduler(const schedule::Scheduler& scheduler) { scheduler_.store(&scheduler); }

  status::StatusBoard& board() { return board_; }

 private:
  void write();

  std::atomic<const schedule::Scheduler*> scheduler_{nullptr};
  status::StatusBoard board_;
  bool failing_ = false;  // the last write failed; only the writer's thread uses it
  status::StatusWriter writer_;
};

}  // namespace tarnwick::app
