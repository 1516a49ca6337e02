#pragma once
// Program control: what the command line asks for, the start-up order and the main flow.

#include <string>
#include <vector>

#include "platform/clock.h"

namespace tarnwick::config {
class JsonValue;
}
namespace tarnwick::schedule {
class Scheduler;
}
namespace tarnwick::tasks {
class RegisteredTasks;
}

namespace tarnwick::app {

class ClusterLink;

// The first line the program prints once its tasks are registered.
inline constexpr char kStartupMessage[] = "程序已启动，请不要关闭终端\n";

// The line after the task table in the console program.
inline constexpr char kPrompt[] = "输入任意键退出\n";

// Does what the arguments after the program's name ask for; never returns. Without an option: start-up and
// the main flow of the console program (the process ends with status 0, or 2 on a fatal stop).
[[noreturn]] void runProgram(const std::vector<std::string>& arguments);

// The console program: start-up, then the main flow until the user enters a line.
[[noreturn]] void runConsoleProgram();

// The scheduler and the tasks registered with it, and the instant up to which the missed runs were caught
// up: the scheduler starts from it, so that every activation is either caught up or scheduled.
struct ConfiguredTasks {
  schedule::Scheduler& scheduler;
  tasks::RegisteredTasks& tasks;
  platform::WallTime caughtUpTo;
  ClusterLink& cluster;
};

// The steps that the console program and the service share once the configuration has been read: the
// scheduler in the configured model, with every task definition registered in the task list; not started.
// With app.cluster, the activations are claimed from the cluster (an unusable setting is a fatal stop:
// without it every job would run on every machine), and "@every" falls on the epoch's multiples.
// Both live until the process ends, and so does the status file they keep, that of a process in `mode`
// ("console" or "service").
ConfiguredTasks registerConfiguredTasks(const std::string& mode);

// Takes the lock that keeps a second tarnwick out of the working folder, for as long as the process lives.
// Another tarnwick there, or a lock the system refuses, is a fatal stop whose message names `folder`.
void lockWorkingFolder(const std::string& folder);

// Records the errors of the settings that runs look up anew, as the configuration is taken in: an
// app.on_failure that is no command text, an app.log_details that is no switch.
void recordRunSettingErrors(const config::JsonValue& configuration);

}  // namespace tarnwick::app
