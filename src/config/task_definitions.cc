#include "config/task_definitions.h"

#include <algorithm>
#include <string_view>

#include "text/ascii.h"

namespace tarnwick::config {
namespace {

bool equalsIgnoringAsciiCase(std::string_view name, std::string_view lowerField) {
  return std::ranges::equal(name, lowerField, [](char a, char b) { return text::toAsciiLower(a) == b; });
}

// The field a member name fills, if any. An exact name ("Cmd") is one of the ASCII-case variants, so
// one comparison serves both.
std::string* fieldFor(CrontabCmdList& definition, std::string_view name) {
  if (equalsIgnoringAsciiCase(name, "cmd")) return &definition.Cmd;
  if (equalsIgnoringAsciiCase(name, "crontab")) return &definition.Crontab;
  return nullptr;
}

RunControlSetting controlSetting(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::kNull:
      return {};
    case JsonValue::Kind::kString:
      return {RunControlSetting::Kind::kText, value.asString()};
    case JsonValue::Kind::kBoolean:
      return {RunControlSetting::Kind::kOther, value.asBoolean() ? "true" : "false"};
    case JsonValue::Kind::kNumber:
      return {RunControlSetting::Kind::kOther, "a number"};
    case JsonValue::Kind::kArray:
      return {RunControlSetting::Kind::kOther, "a list"};
    case JsonValue::Kind::kObject:
      return {RunControlSetting::Kind::kOther, "an object"};
  }
  return {};
}

EnvironmentSetting environmentSetting(const JsonValue& value) {
  if (value.isNull()) return {};
  if (!value.isObject()) {
    // A text is named by its kind alone: an environment is where secrets are written.
    const RunControlSetting setting = controlSetting(value);
    return {EnvironmentSetting::Kind::kOther,
            setting.kind == RunControlSetting::Kind::kText ? "a text" : setting.text,
            {}};
  }
  EnvironmentSetting setting{EnvironmentSetting::Kind::kObject, "", {}};
  for (const JsonMember& member : value.asObject()) {
    setting.variables.emplace_back(member.name, controlSetting(member.value));
  }
  return setting;
}

}  // namespace

std::vector<CrontabCmdList> readTaskDefinitions(const JsonValue* value) {
  std::vector<CrontabCmdList> definitions;
  if (value == nullptr || !value->isArray()) return definitions;
  definitions.reserve(value->asArray().size());
  for (const JsonValue& element : value->asArray()) {
    CrontabCmdList& definition = definitions.emplace_back();
    if (!element.isObject()) continue;
    // Objects keep their members sorted by name in byte order, the order in which they apply.
    for (const JsonMember& member : element.asObject()) {
      if (equalsIgnoringAsciiCase(member.name, "timeout")) {
        definition.Timeout = controlSetting(member.value);
        continue;
      }
      if (equalsIgnoringAsciiCase(member.name, "overlap")) {
        definition.Overlap = controlSetting(member.value);
        continue;
      }
      if (equalsIgnoringAsciiCase(member.name, "catchup")) {
        definition.CatchUp = controlSetting(member.value);
        continue;
      }
      if (equalsIgnoringAsciiCase(member.name, "dir")) {
        definition.Dir = controlSetting(member.value);
        continue;
      }
      if (equalsIgnoringAsciiCase(member.name, "env")) {
        definition.Env = environmentSetting(member.value);
        continue;
      }
      if (equalsIgnoringAsciiCase(member.name, "onfailure")) {
        definition.OnFailure = controlSetting(member.value);
        continue;
      }
      std::string* field = fieldFor(definition, member.name);
      if (field != nullptr && member.value.isString()) *field = member.value.asString();
    }
  }
  return definitions;
}

}  // namespace tarnwick::config
