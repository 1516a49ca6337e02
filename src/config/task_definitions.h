#pragma once
// The task definitions: the list under app.crontab_cmd turned into records of command and expression.

#include <string>
#include <utility>
#include <vector>

#include "config/json.h"

namespace tarnwick::config {

// A run control of a task as the configuration writes it, read by the registration.
struct RunControlSetting {
  enum class Kind { kAbsent, kText, kOther };  // absent or null; a text; a value of another kind
  Kind kind = Kind::kAbsent;
  std::string text;  // a text's content, or what the other value is: "true", "a number", "a list"...

  friend bool operator==(const RunControlSetting&, const RunControlSetting&) = default;
};

// The environment of a task as the configuration writes it: an object's members, each value kept whatever
// its kind, or what the value is when it is not an object.
struct EnvironmentSetting {
  enum class Kind { kAbsent, kObject, kOther };  // absent or null; an object; a value of another kind
  Kind kind = Kind::kAbsent;
  std::string other;  // what the other value is: "a text", "a number", "a list", "true"...
  std::vector<std::pair<std::string, RunControlSetting>> variables;  // in byte order of their names

  friend bool operator==(const EnvironmentSetting&, const EnvironmentSetting&) = default;
};

// One task definition; the command and the expression stay empty unless the configuration fills them with a
// text. The run controls are optional keys beside them.
struct CrontabCmdList {
  std::string Cmd;      // the command text handed to the shell
  std::string Crontab;  // the schedule expression
  RunControlSetting Timeout;
  RunControlSetting Overlap;
  RunControlSetting CatchUp = {};
  RunControlSetting Dir = {};
  EnvironmentSetting Env = {};
  RunControlSetting OnFailure = {};
  RunControlSetting Name = {};

  friend bool operator==(const CrontabCmdList&, const CrontabCmdList&) = default;
};

// One record per element of the list, in list order; anything but a list gives no records. An element
// that is no object gives an empty record. An object's members are applied in byte order of their
// names; a member whose name equals "Cmd" or "Crontab" without regard to ASCII case fills that field
// when its value is a text, and other values change nothing. So of "Cmd" and "cmd" both holding
// texts, "cmd" (later in byte order) wins. Names inside lists keep their case, so this matching is
// where case is forgiven for the task fields. "Timeout", "Overlap", "CatchUp", "Dir", "Env",
// "OnFailure" and "Name" are matched the same way and keep their value whatever its kind.
std::vector<CrontabCmdList> readTaskDefinitions(const JsonValue* value);

}  // namespace tarnwick::config
