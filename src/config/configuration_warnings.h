#pragma once
// What a configuration holds that tarnwick takes without a word but that is most likely not what was meant:
// a key it does not know (a misspelt one is otherwise ignored), a task without a command, no tasks at all.
// These are warnings only: nothing is refused for them, and what is refused anyway gets none.

#include <string>
#include <vector>

#include "config/json.h"

namespace tarnwick::config {

// The warnings about a configuration as the reader gives it, one text each without a line end:
// - `unknown key "Timout" in task 3; did you mean "Timeout"?` for a key not in known_keys.h, at the top
//   level, in app or in a task (task N is the Nth element of app.crontab_cmd, counted from 1), with the
//   known key of that level that is nearest when one is close;
// - `task 2 has an empty command` for a task whose Cmd is missing, empty or not a text;
// - `no tasks: app.crontab_cmd is missing, empty or not a list`.
// Keys are compared without regard to case, as they are looked up. A key whose name starts with "_" or "#" is
// a comment. An element of the task list that is no object is left alone: its registration refuses it.
std::vector<std::string> configurationWarnings(const JsonValue& configuration);

}  // namespace tarnwick::config
