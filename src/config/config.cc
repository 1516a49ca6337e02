#include "config/config.h"

#include "config/config_file.h"
#include "config/key_lookup.h"
#include "platform/file_system.h"
#include "platform/process_end.h"

namespace tarnwick::config {
namespace {

// Set once by initConfig and never freed: runs may still read it while the process ends.
const JsonValue* configuration = nullptr;

}  // namespace

void initConfig() {
  auto loaded = loadConfig(platform::localFileSystem());
  if (!loaded) platform::fatalStop(loaded.error().text);
  configuration = new JsonValue(std::move(*loaded));
}

const JsonValue* lookup(std::string_view keyPath) {
  return configuration == nullptr ? nullptr : lookupIn(*configuration, keyPath);
}

}  // namespace tarnwick::config
