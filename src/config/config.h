#pragma once
// The process-wide configuration: read once at start-up, then only read, from any thread, without a lock.

#include <string_view>

#include "config/json.h"

namespace tarnwick::config {

// Finds the configuration file in the current working directory and reads it. A missing file, or one
// that cannot be read or is not a JSON object (or null), is a fatal stop. Call once, before any other
// thread exists.
void initConfig();

// The value at the dotted, case-insensitive key path (see lookupIn); nullptr when there is none or
// before initConfig. The value lives until the process ends.
const JsonValue* lookup(std::string_view keyPath);

}  // namespace tarnwick::config
