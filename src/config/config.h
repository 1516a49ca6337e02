#pragma once
// The process-wide configuration: read at start-up, and put in place anew when a reload applies a changed
// file. Any thread may take it; what a thread has taken stays as it was, whatever replaces it later.

#include <memory>
#include <string>

#include "config/config_watch.h"
#include "config/json.h"
#include "platform/service_folder.h"

namespace tarnwick::config {

// Finds the configuration file in the current working directory and reads it. A missing file, or one
// that cannot be read or is not a JSON object (or null), is a fatal stop. Call once, before any other
// thread exists.
void initConfig();

// The same for a service, in the folder it holds: the file is found with findConfigFileIn and read through
// the folder, checked when it checks what it reads. A refused file is a fatal stop with the refusal; a
// missing or unusable one, the fatal stop initConfig gives. The folder must outlive the process: the
// reloads read through it.
void initServiceConfig(platform::ServiceFolder& folder);

// The configuration in force, for lookups with lookupIn: the one initConfig read, or the one a reload put in
// its place; before initConfig, null (a configuration without keys).
std::shared_ptr<const JsonValue> configuration();

// Puts `replacement` in force in place of the configuration.
void replaceConfiguration(JsonValue replacement);

// The path of the file initConfig read the configuration from; empty before it.
const std::string& configurationFile();

// The text initConfig read from that file; empty before it.
const std::string& configurationText();

// The file's status looked at just before that text was read, as a watch of it starts from.
const StatusLook& configurationStatus();

// The service's folder that initServiceConfig read through; none before it, and in the console program.
platform::ServiceFolder* configurationFolder();

// How a reload looks at and reads that file: through the service's folder after initServiceConfig, else by
// its path.
WatchedFile watchedConfigurationFile();

}  // namespace tarnwick::config
