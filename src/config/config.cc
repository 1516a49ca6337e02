/*
 * Loads the configuration once at start and hands it out to the rest of the process. initConfig
 * reads it from the file system and initServiceConfig through a service folder; both stop the
 * process when there is no usable file. The parsed value sits behind a mutex and can be replaced
 * at any time, while the file's name, text and status are plain pointers that have to be set
 * before other threads read them. Replacing the value leaves those untouched, so they go on
 * describing the file as first loaded.
 */
#include "config/config.h"

#include <utility>

#include "config/config_file.h"
#include "platform/file_system.h"
#include "platform/mutex.h"
#include "platform/process_end.h"
#include "platform/thread_annotations.h"

namespace tarnwick::config {
namespace {

// The configuration in force. Never destroyed: runs may still hold it while the process ends.
class ConfigurationInForce {
 public:
  // The caller gets its own share, so the value it reads stays alive and unchanged after a later
  // set.
  std::shared_ptr<const JsonValue> get() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return value_;
  }
  void set(std::shared_ptr<const JsonValue> value) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    // The swap leaves the old value in the parameter, which outlives the lock. If this was the
    // last share, the old tree is freed without holding the mutex.
    value_.swap(value);
  }

 private:
  platform::Mutex mutex_;
  // Starts with a default value, so get never gives null, even before anything is loaded.
  std::shared_ptr<const JsonValue> value_ GUARDED_BY(mutex_) = std::make_shared<const JsonValue>();
};

ConfigurationInForce& inForce() {
  static ConfigurationInForce* const configuration = new ConfigurationInForce();
  return *configuration;
}

// Set once by initConfig, before other threads exist, and never freed.
const std::string* loadedFrom = nullptr;
const std::string* loadedText = nullptr;
const StatusLook* loadedStatus = nullptr;
// Set too by initServiceConfig: the service's folder and the file's name in it.
platform::ServiceFolder* loadedThrough = nullptr;
const std::string* loadedName = nullptr;

const std::string& orEmpty(const std::string* text) {
  static const std::string* const none = new std::string();
  return text == nullptr ? *none : *text;
}

}  // namespace

void initConfig() {
  platform::FileSystem& fileSystem = platform::localFileSystem();
  const std::optional<std::string> path = findConfigFile(fileSystem);
  if (!path) platform::fatalStop(kNoConfigFileMessage);
  // Looked at before the read: a change made after the look is then seen by a watch that starts from it.
  loadedStatus = new StatusLook(fileSystem.status(*path));
  // The file system's and the reader's own error texts are not shown.
  auto text = fileSystem.readFile(*path);
  if (!text) platform::fatalStop(kReadConfigErrorMessage);
  // Parsed before anything is published, so a broken file never becomes the configuration in
  // force.
  auto parsed = parseConfigText(*path, *text);
  if (!parsed) platform::fatalStop(kReadConfigErrorMessage);
  replaceConfiguration(std::move(*parsed));
  loadedFrom = new std::string(*path);
  loadedText = new std::string(std::move(*text));
}

void initServiceConfig(platform::ServiceFolder& folder) {
  const std::optional<std::string> name = findConfigFileIn(folder);
  if (!name) platform::fatalStop(kNoConfigFileMessage);
  // The status is taken before the read here too, for the same reason as in initConfig.
  loadedStatus = new StatusLook(folder.entryStatus(*name));
  auto text = folder.readConfiguration(*name);
  // A refusal is shown with its own text, so the user learns why. Any other read error gets the
  // general message.
  if (!text) platform::fatalStop(text.error().refused ? text.error().error.text : kReadConfigErrorMessage);
  const std::string path = configFilePath(folder.path(), *name);
  auto parsed = parseConfigText(path, *text);
  if (!parsed) platform::fatalStop(kReadConfigErrorMessage);
  replaceConfiguration(std::move(*parsed));
  loadedFrom = new std::string(path);
  loadedText = new std::string(std::move(*text));
  // Only the address is kept, so the folder must live as long as the configuration is watched or
  // asked for.
  loadedThrough = &folder;
  loadedName = new std::string(*name);
}

std::shared_ptr<const JsonValue> configuration() { return inForce().get(); }

void replaceConfiguration(JsonValue replacement) {
  inForce().set(std::make_shared<const JsonValue>(std::move(replacement)));
}

const std::string& configurationFile() { return orEmpty(loadedFrom); }

const std::string& configurationText() { return orEmpty(loadedText); }

// Before a load this gives an error and not a made-up status. The fallback is static, so the
// reference stays valid.
const StatusLook& configurationStatus() {
  static const StatusLook* const none = new StatusLook(std::unexpected(platform::Error{"not read"}));
  return loadedStatus == nullptr ? *none : *loadedStatus;
}

// Null unless the configuration was loaded through a service folder.
platform::ServiceFolder* configurationFolder() { return loadedThrough; }

WatchedFile watchedConfigurationFile() {
  // Without a service folder the file is watched by its path.
  if (loadedThrough == nullptr) return watchedPath(platform::localFileSystem(), configurationFile());
  platform::ServiceFolder& folder = *loadedThrough;
  const std::string name = *loadedName;
  // The functions capture the folder by reference and the name by value, so they can be called
  // after this function has returned.
  return {[&folder, name] { return folder.entryStatus(name); },
          [&folder, name]() -> ReadContent {
            auto content = folder.readConfiguration(name);
            // Passes on the error itself and drops the mark that tells a refusal from other
            // failures.
            if (!content) return std::unexpected(std::move(content.error().error));
            return std::move(*content);
          },
          [&folder] { return folder.folderStatus(); }};
}

}  // namespace tarnwick::config
