#pragma once
// Reload on change: with app.reload on, the configuration file found at start-up is watched, and a changed
// content that passes the checks of the start takes the place of the configuration and of its tasks while
// the scheduler runs. A content that does not pass changes nothing, and never stops the program.

#include <memory>

#include "schedule/scheduler.h"
#include "tasks/registration.h"

namespace tarnwick::app {

// Who hears of a reload besides the log: the console program shows the task table again, with the prompt
// after it; the service writes the records of its start for the new content's refused tasks and warnings,
// and takes only a configuration that nobody but the administrators may change, as at its start.
enum class ReloadAudience { kConsole, kService };

// What the reloads change. Both must outlive the watching.
struct ReloadTargets {
  schedule::Scheduler& scheduler;
  tasks::RegisteredTasks& tasks;
};

// The watching, on a thread of its own; the object ends it.
class ConfigurationWatching {
 public:
  virtual ~ConfigurationWatching() = default;
  // Ends the watching and waits for a reload in progress to finish.
  virtual void stop() = 0;
};

// Reads app.reload from the configuration in force: on, starts the watching; off, nothing; any other value,
// an error record that names it, and nothing. Call after the tasks of the start are registered.
std::unique_ptr<ConfigurationWatching> startReloadOnChange(ReloadTargets targets, ReloadAudience audience);

}  // namespace tarnwick::app
