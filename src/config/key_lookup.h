#pragma once
// Finding a value in the configuration by a dotted, case-insensitive key path such as "app.crontab_cmd".

#include <string_view>

#include "config/json.h"

namespace tarnwick::config {

// The value at the key path, or nullptr when there is none. The path is lowered (member names reached
// through objects are lowered when the file is read) and split at each '.'. In each object the longest
// run of remaining parts that names a member wins, so a member literally named "app.model" is found
// before the member "model" of "app"; when the rest of the path cannot be found below that member,
// shorter runs are tried. A null value counts as absent. A root that is not an object has no keys.
const JsonValue* lookupIn(const JsonValue& root, std::string_view keyPath);

}  // namespace tarnwick::config
