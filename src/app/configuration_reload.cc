#include "app/configuration_reload.h"

#include <optional>
#include <string>
#include <utility>

#include "app/main_flow.h"
#include "app/service_mode.h"
#include "config/config.h"
#include "config/config_file.h"
#include "config/config_watch.h"
#include "logging/logger.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process_end.h"
#include "platform/program_search.h"
#include "platform/sleeper.h"
#include "platform/thread.h"
#include "tasks/command_run.h"
#include "tasks/settings.h"
#include "tasks/task_list.h"
#include "tasks/task_table.h"

namespace tarnwick::app {
namespace {

void recordNotReloaded(std::string_view reason) {
  logging::logPlain(logging::Level::Error, {"configuration not reloaded: ", reason});
}

// The shell an exec mode selects, or none for an unsupported mode.
std::optional<tasks::Shell> shellOf(const config::JsonValue& configuration) {
  return tasks::shellForExecMode(tasks::configuredExecMode(configuration));
}

// Applies the outcomes the watcher hands over, one at a time, on the watching thread.
class Reload {
 public:
  Reload(ReloadTargets targets, ReloadAudience audience) : targets_(targets), audience_(audience) {}

  // Whether to go on watching.
  bool apply(const config::ReadContent& content) {
    // The end of the process abandons what is under way; a reload would only write records after it.
    if (platform::processIsEnding()) return false;
    if (!content) {
      recordNotReloaded(content.error().text);
      return true;
    }
    auto parsed = config::parseConfigText(config::configurationFile(), *content);
    if (!parsed) {
      recordNotReloaded(parsed.error().text);
      return true;
    }
    if (auto usable = checkUsable(*parsed); !usable) {
      recordNotReloaded(usable.error().text);
      return true;
    }

    // Runs that start from here on take the new configuration (its exec mode included).
    const std::shared_ptr<const config::JsonValue> previous = config::configuration();
    const schedule::Model model = tasks::configuredModel(*parsed);
    const bool modelChanged = model != tasks::configuredModel(*previous);
    const bool reregisterAll = modelChanged || shellOf(*parsed) != shellOf(*previous);
    const std::expected<bool, std::string> reload = tasks::configuredReload(*parsed);
    const std::vector<config::CrontabCmdList> definitions = tasks::configuredTaskDefinitions(*parsed);
    config::replaceConfiguration(std::move(*parsed));
    if (modelChanged) schedule::setModel(targets_.scheduler, model);
    const tasks::ReplacementCounts counts = targets_.tasks.replace(definitions, reregisterAll);
    targets_.tasks.rememberCatchUpTasks(platform::systemClock().now());

    logging::logPlain(logging::Level::Info,
                      {"configuration reloaded: ", std::to_string(counts.tasks), " tasks (+",
                       std::to_string(counts.added), " added, -", std::to_string(counts.removed),
                       " removed, ", std::to_string(counts.refused), " refused)"});
    tell();
    if (!reload) logging::logPlain(logging::Level::Error, {reload.error()});
    recordRunSettingErrors(*config::configuration());
    return reload.value_or(false);
  }

 private:
  // What would stop the program at its start or at its first run, and, for a service, what others may
  // change: such a content changes nothing.
  std::expected<void, platform::Error> checkUsable(const config::JsonValue& configuration) const {
    if (auto runs = tasks::checkExecModeRuns(configuration, platform::findProgram); !runs) return runs;
    if (audience_ == ReloadAudience::kService) return checkWhatTheServiceRuns(*config::configurationFolder());
    return {};
  }

  void tell() const {
    tasks::TaskList& list = tasks::taskList();
    if (audience_ == ReloadAudience::kService) {
      platform::MutexLock lock(list.lock);
      recordRefusedTasks(list);
      recordConfigurationWarnings(*config::configuration());
      return;
    }
    platform::writeStandardOutput(tasks::renderTaskTable(list) + "\n" + kPrompt);
  }

  const ReloadTargets targets_;
  const ReloadAudience audience_;
};

class WatchingThread final : public ConfigurationWatching {
 public:
  WatchingThread(ReloadTargets targets, ReloadAudience audience, std::unique_ptr<platform::Sleeper> sleeper)
      : reload_(targets, audience),
        sleeper_(std::move(sleeper)),
        watcher_(config::watchedConfigurationFile(), config::configurationText(),
                 config::configurationStatus(),
                 config::WatchServices{platform::localFileSystem(), platform::systemClock(), *sleeper_},
                 [this](const config::ReadContent& content) { return reload_.apply(content); }) {}

  ~WatchingThread() override { stop(); }

  std::expected<void, platform::Error> start() {
    auto thread = platform::startJoinableThread("reload", [this] { watcher_.run(); });
    if (!thread) return std::unexpected(thread.error());
    thread_ = std::move(*thread);
    return {};
  }

  void stop() override {
    watcher_.stop();
    thread_ = platform::JoinableThread();
  }

 private:
  Reload reload_;
  const std::unique_ptr<platform::Sleeper> sleeper_;
  config::ConfigWatcher watcher_;
  platform::JoinableThread thread_;
};

}  // namespace

std::unique_ptr<ConfigurationWatching> startReloadOnChange(ReloadTargets targets, ReloadAudience audience) {
  const std::expected<bool, std::string> reload = tasks::configuredReload(*config::configuration());
  if (!reload) {
    logging::logPlain(logging::Level::Error, {reload.error()});
    return nullptr;
  }
  if (!*reload) return nullptr;
  // Without the means to watch, the configuration is read once, as without the key.
  auto sleeper = platform::wallClockSleeper();
  if (!sleeper) {
    logging::logPlain(logging::Level::Error, {"reload: cannot make its timer: ", sleeper.error().text});
    return nullptr;
  }
  auto watching = std::make_unique<WatchingThread>(targets, audience, std::move(*sleeper));
  if (auto started = watching->start(); !started) {
    logging::logPlain(logging::Level::Error, {"reload: cannot start watching: ", started.error().text});
    return nullptr;
  }
  return watching;
}

}  // namespace tarnwick::app
