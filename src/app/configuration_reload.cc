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

// The shell an exec mode selects, or none for an unsupported mode.
std::optional<tasks::Shell> shellOf(const config::JsonValue& configuration) {
  return tasks::shellForExecMode(tasks::configuredExecMode(configuration));
}

// Why a content is applied: the watch saw the file change, or somebody asked for a reload.
enum class ReloadCause { kChange, kAsked };

// Applies the outcomes handed over, one at a time: the watch's on its thread, or one read when asked.
class Reload {
 public:
  Reload(ReloadTargets targets, ReloadAudience audience) : targets_(targets), audience_(audience) {}

  // Whether to go on watching, and whether the content was refused.
  config::WatchAnswer apply(const config::ReadContent& content, ReloadCause cause) {
    // The end of the process abandons what is under way; a reload would only write records after it.
    if (platform::processIsEnding()) return false;
    if (!content) return refuse(content, content.error().text, cause);
    // A person looks for the place of a broken edit by line and column.
    auto parsed =
        config::parseConfigText(config::configurationFile(), *content, config::ErrorPlace::kLineAndColumn);
    if (!parsed) return refuse(content, parsed.error().text, cause);
    if (auto usable = checkUsable(*parsed); !usable) return refuse(content, usable.error().text, cause);
    // A cluster setting that cannot be used leaves the one in force, rather than run every job here.
    auto setting = clusterSettingOf(*parsed);
    if (!setting) return refuse(content, setting.error(), cause);
    std::optional<ClusterConnection> newCluster;
    if (*setting != targets_.cluster.current().setting) {
      auto connected = connectCluster(std::move(*setting));
      if (!connected) return refuse(content, connected.error(), cause);
      newCluster = std::move(*connected);
    }
    lastRefusal_.reset();

    // Runs that start from here on take the new configuration (its exec mode included).
    const std::shared_ptr<const config::JsonValue> previous = config::configuration();
    const schedule::Model model = tasks::configuredModel(*parsed);
    const bool modelChanged = model != tasks::configuredModel(*previous);
    // Every task takes a changed cluster, and its "@every" the activations that go with it.
    const bool reregisterAll = modelChanged || shellOf(*parsed) != shellOf(*previous) || newCluster;
    const std::expected<bool, std::string> reload = tasks::configuredReload(*parsed);
    const std::vector<config::CrontabCmdList> definitions = tasks::configuredTaskDefinitions(*parsed);
    config::replaceConfiguration(std::move(*parsed));
    textInForce_ = *content;
    if (modelChanged) schedule::setModel(targets_.scheduler, model);
    if (newCluster) {
      targets_.scheduler.setDelaysOnEpochMultiples(newCluster->setting.has_value());
      targets_.tasks.setClaims(newCluster->claims);
      targets_.cluster.replace(*newCluster);
    }
    const tasks::ReplacementCounts counts = targets_.tasks.replace(definitions, reregisterAll);
    targets_.tasks.rememberCatchUpTasks(platform::systemClock().now());

    logging::logPlain(logging::Level::Info,
                      {"configuration reloaded: ", std::to_string(counts.tasks), " tasks (+",
                       std::to_string(counts.added), " added, -", std::to_string(counts.removed),
                       " removed, ", std::to_string(counts.refused), " refused)"});
    tell();
    if (newCluster) targets_.cluster.recordReach();
    if (!reload) logging::logPlain(logging::Level::Error, {reload.error()});
    recordRunSettingErrors(*config::configuration());
    return reload.value_or(false);
  }

  // The content of the configuration in force: the start's, or the last one applied.
  const std::string& textInForce() const { return textInForce_; }

 private:
  // A refusal is recorded unless a change gave the same outcome and the same reason as the last refusal:
  // looking again after a change of owner or rights that did not remove its cause is no news.
  config::WatchAnswer refuse(const config::ReadContent& content, const std::string& reason,
                             ReloadCause cause) {
    const bool same = lastRefusal_ && lastRefusal_->content == content && lastRefusal_->reason == reason;
    if (cause == ReloadCause::kAsked || !same) {
      logging::logPlain(logging::Level::Error, {"configuration not reloaded: ", reason});
    }
    lastRefusal_ = Refusal{content, reason};
    return config::WatchAnswer::refusal();
  }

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
  std::string textInForce_ = config::configurationText();
  struct Refusal {
    config::ReadContent content;
    std::string reason;
  };
  std::optional<Refusal> lastRefusal_;  // the last outcome and why it was refused, when it was
};

class WatchingThread {
 public:
  WatchingThread(Reload& reload, std::string initialContent, config::StatusLook initialStatus,
                 std::unique_ptr<platform::Sleeper> sleeper)
      : sleeper_(std::move(sleeper)),
        watcher_(config::watchedConfigurationFile(), std::move(initialContent), std::move(initialStatus),
                 config::WatchServices{platform::localFileSystem(), platform::systemClock(), *sleeper_},
                 [&reload](const config::ReadContent& content) {
                   return reload.apply(content, ReloadCause::kChange);
                 }) {}

  ~WatchingThread() { stop(); }

  std::expected<void, platform::Error> start() {
    auto thread = platform::startJoinableThread("reload", [this] { watcher_.run(); });
    if (!thread) return std::unexpected(thread.error());
    thread_ = std::move(*thread);
    return {};
  }

  void stop() {
    watcher_.stop();
    thread_ = platform::JoinableThread();
  }

  config::ConfigWatcher& watcher() { return watcher_; }

 private:
  const std::unique_ptr<platform::Sleeper> sleeper_;
  config::ConfigWatcher watcher_;
  platform::JoinableThread thread_;
};

// A watching that could not start is told in the log, and the configuration is then read only when asked.
std::unique_ptr<WatchingThread> startWatching(Reload& reload, std::string initialContent,
                                              config::StatusLook initialStatus) {
  auto sleeper = platform::wallClockSleeper();
  if (!sleeper) {
    logging::logPlain(logging::Level::Error, {"reload: cannot make its timer: ", sleeper.error().text});
    return nullptr;
  }
  auto watching = std::make_unique<WatchingThread>(reload, std::move(initialContent),
                                                   std::move(initialStatus), std::move(*sleeper));
  if (auto started = watching->start(); !started) {
    logging::logPlain(logging::Level::Error, {"reload: cannot start watching: ", started.error().text});
    return nullptr;
  }
  return watching;
}

class Reloads final : public ConfigurationReloads {
 public:
  Reloads(ReloadTargets targets, ReloadAudience audience) : reload_(targets, audience) {}
  ~Reloads() override { stop(); }

  // The watch starts from the file as the start read it.
  void watchFromTheStart() {
    watching_ = startWatching(reload_, config::configurationText(), config::configurationStatus());
  }

  void reloadNow() override {
    endEndedWatching();
    const auto asked = [this](const config::ReadContent& content) {
      return reload_.apply(content, ReloadCause::kAsked);
    };
    if (watching_) {
      // Through the watch, which then takes this content as the last one it handed over.
      watching_->watcher().readNow(asked);
      endEndedWatching();
    } else {
      asked(config::watchedConfigurationFile().read());
    }
    if (watching_ || !tasks::configuredReload(*config::configuration()).value_or(false)) return;
    // Its first look reads the file: an edit since the read above is then not lost.
    watching_ =
        startWatching(reload_, reload_.textInForce(), std::unexpected(platform::Error{"not looked at yet"}));
  }

  void stop() override { watching_.reset(); }

 private:
  // A watch that an answer has ended is gone: its thread returns at once.
  void endEndedWatching() {
    if (watching_ && watching_->watcher().stopRequested()) watching_.reset();
  }

  Reload reload_;
  std::unique_ptr<WatchingThread> watching_;
};

}  // namespace

std::unique_ptr<ConfigurationReloads> startReloads(ReloadTargets targets, ReloadAudience audience) {
  auto reloads = std::make_unique<Reloads>(targets, audience);
  const std::expected<bool, std::string> reload = tasks::configuredReload(*config::configuration());
  if (!reload) {
    logging::logPlain(logging::Level::Error, {reload.error()});
  } else if (*reload) {
    reloads->watchFromTheStart();
  }
  return reloads;
}

}  // namespace tarnwick::app
