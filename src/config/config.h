#pragma once
// The process-wide configuration: read at start-up, and put in place anew when a reload applies a changed
// file. Any thread may take it; what a thread has taken stays as it was, whatever replaces it later.

#include <memory>
#include <string>

#include "config/json.h"

namespace tarnwick::config {

// Finds the configuration file in the current working directory and reads it. A missing file, or one
// that cannot be read or is not a JSON object (or null), is a fatal stop. Call once, before any other
// thread exists.
void initConfig();

// The configuration in force, for lookups with lookupIn: the one initConfig read, or the one a reload put in
// its place; before initConfig, null (a configuration without keys).
std::shared_ptr<const JsonValue> configuration();

// Puts `replacement` in force in place of the configuration.
void replaceConfiguration(JsonValue replacement);

// The path of the file initConfig read the configuration from; empty before it.
const std::string& configurationFile();

// The text initConfig read from that file; empty before it.
const std::string& configurationText();

}  // namespace tarnwick::config
