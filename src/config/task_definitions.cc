#include "config/task_definitions.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "text/ascii.h"

// Every task key read here is listed in known_keys.h, which the configuration's check takes as the known
// ones.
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

// The run control a member name fills, if any: these keep their value whatever its kind.
RunControlSetting* controlFor(CrontabCmdList& definition, std::string_view name) {
  static constexpr std::pair<std::string_view, RunControlSetting CrontabCmdList::*> kControls[] = {
      {"timeout", &CrontabCmdList::Timeout},     {"overlap", &CrontabCmdList::Overlap},
      {"catchup", &CrontabCmdList::CatchUp},     {"dir", &CrontabCmdList::Dir},
      {"onfailure", &CrontabCmdList::OnFailure}, {"name", &CrontabCmdList::Name},
  };
  for (const auto& [lowerName, field] : kControls) {
    if (equalsIgnoringAsciiCase(name, lowerName)) return &(definition.*field);
  }
  return nullptr;
}

RunControlSetting controlSetting(const JsonValue& value) {
  if (value.isNull()) return {};
  if (value.isString()) return {RunControlSetting::Kind::kText, value.asString()};
  return {RunControlSetting::Kind::kOther, std::string(describeKind(value))};
}

EnvironmentSetting environmentSetting(const JsonValue& value) {
  if (value.isNull()) return {};
  // Anything else, a text too, is named by its kind alone: an environment is where secrets are written.
  if (!value.isObject()) return {EnvironmentSetting::Kind::kOther, std::string(describeKind(value)), {}};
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
      if (RunControlSetting* control = controlFor(definition, member.name)) {
        *control = controlSetting(member.value);
        continue;
      }
      if (equalsIgnoringAsciiCase(member.name, "env")) {
        definition.Env = environmentSetting(member.value);
        continue;
      }
      std::string* field = fieldFor(definition, member.name);
      if (field != nullptr && member.value.isString()) *field = member.value.asString();
    }
  }
  return definitions;
}

}  // namespace tarnwick::config
