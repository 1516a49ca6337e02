#pragma once
// The process-wide configuration: read once at start-up, then only read, from any thread, without a lock.

#include <string>

#include "config/json.h"

namespace tarnwick::config {

// Finds the configuration file in the current working directory and reads it. A missing file, or one
// that cannot be read or is not a JSON object (or null), is a fatal stop. Call once, before any other
// thread exists.
void initConfig();

// The configuration read by initConfig, for lookups with lookupIn; before it, null (a configuration
// without keys). It lives until the process ends.
const JsonValue& configuration();

// The path of the file initConfig read the configuration from; empty before it.
const std::string& configurationFile();

}  // namespace tarnwick::config
