#pragma once
// Reload on change: with app.reload on, the configuration file found at start-up is watched, and a changed
// content that passes the checks of the start takes the place of the configuration and of its tasks while
// the scheduler runs. A content that does not pass changes nothing, and never stops the program. A service
// may also be asked to reload at once, with or without app.reload.

#include <memory>

#include "app/cluster_link.h"
#include "schedule/scheduler.h"
#include "tasks/registration.h"

namespace tarnwick::app {

// Who hears of a reload besides the log: the console program shows the task table again, with the prompt
// after it; the service writes the records of its start for the new content's refused tasks and warnings,
// and takes only a configuration that nobody but the administrators may change, as at its start.
enum class ReloadAudience { kConsole, kService };

// What the reloads change. All must outlive the watching.
struct ReloadTargets {
  schedule::Scheduler& scheduler;
  tasks::RegisteredTasks& tasks;
  ClusterLink& cluster;
};

// The reloads: on change, watched on a thread of its own while app.reload is on, and at once when asked. They
// take one content at a time. The object ends the watching.
class ConfigurationReloads {
 public:
  virtual ~ConfigurationReloads() = default;

  // Reads the configuration file at once and applies it as a reload on change does; its outcome is recorded
  // even when it is the same as the last one, since somebody asked. The watching then follows app.reload as
  // it is in force: it ends when off, and starts when on and not watching. Call from one thread.
  virtual void reloadNow() = 0;

  // Ends the watching and waits for a reload in progress to finish.
  virtual void stop() = 0;
};

// Reads app.reload from the configuration in force: on, starts the watching; off, no watching; any other
// value, an error record that names it, and no watching. Call after the tasks of the start are registered.
std::unique_ptr<ConfigurationReloads> startReloads(ReloadTargets targets, ReloadAudience audience);

}  // namespace tarnwick::app
