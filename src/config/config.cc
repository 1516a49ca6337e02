#include "config/config.h"

#include "config/config_file.h"
#include "platform/file_system.h"
#include "platform/process_end.h"

namespace tarnwick::config {
namespace {

// Set once by initConfig and never freed: runs may still read it while the process ends.
const JsonValue* loaded = nullptr;

// The path of the file it was read from, kept as long.
const std::string* loadedFrom = nullptr;

}  // namespace

void initConfig() {
  platform::FileSystem& fileSystem = platform::localFileSystem();
  const std::optional<std::string> path = findConfigFile(fileSystem);
  if (!path) platform::fatalStop(kNoConfigFileMessage);
  auto read = loadConfig(fileSystem, *path);
  if (!read) platform::fatalStop(read.error().text);
  loaded = new JsonValue(std::move(*read));
  loadedFrom = new std::string(*path);
}

const std::string& configurationFile() {
  static const std::string* const none = new std::string();
  return loadedFrom == nullptr ? *none : *loadedFrom;
}

const JsonValue& configuration() {
  static const JsonValue* const none = new JsonValue();  // never destroyed, like the configuration
  return loaded == nullptr ? *none : *loaded;
}

}  // namespace tarnwick::config
