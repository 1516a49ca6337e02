#include "config/config.h"

#include "config/config_file.h"
#include "platform/file_system.h"
#include "platform/process_end.h"

namespace tarnwick::config {
namespace {

// Set once by initConfig and never freed: runs may still read it while the process ends.
const JsonValue* loaded = nullptr;

}  // namespace

void initConfig() {
  auto read = loadConfig(platform::localFileSystem());
  if (!read) platform::fatalStop(read.error().text);
  loaded = new JsonValue(std::move(*read));
}

const JsonValue& configuration() {
  static const JsonValue* const none = new JsonValue();  // never destroyed, like the configuration
  return loaded == nullptr ? *none : *loaded;
}

}  // namespace tarnwick::config
