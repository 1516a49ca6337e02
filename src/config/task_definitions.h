#pragma once
// The task definitions: the list under app.crontab_cmd turned into records of command and expression.

#include <string>
#include <vector>

#include "config/json.h"

namespace tarnwick::config {

// One task definition; both fields stay empty unless the configuration fills them with a text.
struct CrontabCmdList {
  std::string Cmd;      // the command text handed to the shell
  std::string Crontab;  // the schedule expression
};

// One record per element of the list, in list order; anything but a list gives no records. An element
// that is no object gives an empty record. An object's members are applied in byte order of their
// names; a member whose name equals "Cmd" or "Crontab" without regard to ASCII case fills that field
// when its value is a text, and other values change nothing. So of "Cmd" and "cmd" both holding
// texts, "cmd" (later in byte order) wins. Names inside lists keep their case, so this matching is
// where case is forgiven for the task fields.
std::vector<CrontabCmdList> readTaskDefinitions(const JsonValue* value);

}  // namespace tarnwick::config
