#include "config/config.h"

#include <filesystem>
#include <system_error>

#include "config/config_file.h"
#include "config/key_lookup.h"
#include "platform/process_end.h"

namespace tarnwick::config {
namespace {

// Set once by initConfig and never freed: runs may still read it while the process ends.
const JsonValue* configuration = nullptr;

}  // namespace

void initConfig() {
  std::error_code error;
  // Without a current directory the names are tried as they are, and the search finds nothing.
  const std::filesystem::path directory = std::filesystem::current_path(error);
  auto loaded = loadConfig(directory, systemConfigFiles());
  if (!loaded) platform::fatalStop(loaded.error().text);
  configuration = new JsonValue(std::move(*loaded));
}

const JsonValue* lookup(std::string_view keyPath) {
  return configuration == nullptr ? nullptr : lookupIn(*configuration, keyPath);
}

}  // namespace tarnwick::config
