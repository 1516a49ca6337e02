#include "tasks/settings.h"

#include "config/key_lookup.h"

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

}  // namespace tarnwick::tasks
