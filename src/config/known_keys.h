#pragma once
// Every key tarnwick reads from a configuration, in one place: the configuration's check names any other key
// as unknown (see configuration_warnings.h). Whatever starts reading a new key adds it here, spelled as the
// README documents it.

#include <string_view>

namespace tarnwick::config {

// Where the task list is, as lookupIn takes it.
inline constexpr std::string_view kTaskListPath = "app.crontab_cmd";

// The settings outside the task list, as lookupIn takes them: dotted paths from the top of the file. An
// object on the way ("app") is known through them, and so is a member named with a dotted path.
inline constexpr std::string_view kKnownSettingPaths[] = {
    "app.model",      "app.exec_mode",   kTaskListPath, "app.reload",
    "app.on_failure", "app.log_details", "app.cluster",
};

// The keys of each task of the list.
inline constexpr std::string_view kKnownTaskKeys[] = {
    "Cmd", "Crontab", "Timeout", "Overlap", "CatchUp", "Dir", "Env", "OnFailure", "Name",
};

}  // namespace tarnwick::config
