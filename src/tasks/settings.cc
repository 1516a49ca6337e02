#include "tasks/settings.h"

#include <optional>

#include "config/key_lookup.h"
#include "text/ascii.h"

// Every key read here is listed in config/known_keys.h, which the configuration's check takes as the known
// ones.
namespace tarnwick::tasks {

schedule::Model configuredModel(const config::JsonValue& configuration) {
  const config::JsonValue* model = config::lookupIn(configuration, "app.model");
  if (model != nullptr && model->isString() && model->asString() == "s") return schedule::Model::Seconds;
  return schedule::Model::Standard;
}

std::vector<config::CrontabCmdList> configuredTaskDefinitions(const config::JsonValue& configuration) {
  return config::readTaskDefinitions(config::lookupIn(configuration, "app.crontab_cmd"));
}

const config::JsonValue* configuredExecMode(const config::JsonValue& configuration) {
  return config::lookupIn(configuration, "app.exec_mode");
}

namespace {

std::string lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = text::toAsciiLower(c);
  return lower;
}

// A value as the error names it: a text as written, in quotation marks; other values by their kind.
std::string shownValue(const config::JsonValue& value) {
  if (value.isString()) return "\"" + value.asString() + "\"";
  return std::string(config::describeKind(value));
}

}  // namespace

namespace {

// A switch of the configuration: true, or a text that reads "true" whatever its case: on. Absent, null,
// false, "" or a text that reads "false": off. Any other value: none (the caller names it).
std::optional<bool> switchValue(const config::JsonValue* value) {
  if (value == nullptr) return false;
  if (value->isBoolean()) return value->asBoolean();
  if (value->isString()) {
    const std::string text = lowered(value->asString());
    if (text == "true") return true;
    if (text.empty() || text == "false") return false;
  }
  return std::nullopt;
}

}  // namespace

std::expected<bool, std::string> configuredReload(const config::JsonValue& configuration) {
  const config::JsonValue* reload = config::lookupIn(configuration, "app.reload");
  if (const std::optional<bool> on = switchValue(reload)) return *on;
  return std::unexpected("invalid app.reload " + shownValue(*reload) +
                         ": expected true or false; the configuration is read once");
}

std::expected<bool, std::string> configuredLogDetails(const config::JsonValue& configuration) {
  const config::JsonValue* details = config::lookupIn(configuration, "app.log_details");
  if (const std::optional<bool> on = switchValue(details)) return *on;
  return std::unexpected("invalid app.log_details " + shownValue(*details) +
                         ": expected true or false; records keep their three members");
}

std::expected<std::string, std::string> configuredFailureCommand(const config::JsonValue& configuration) {
  const config::JsonValue* command = config::lookupIn(configuration, "app.on_failure");
  if (command == nullptr) return "";
  if (command->isString()) return command->asString();
  return std::unexpected("invalid app.on_failure " + shownValue(*command) + ": expected a command text");
}

}  // namespace tarnwick::tasks
