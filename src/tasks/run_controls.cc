#include "tasks/run_controls.h"

namespace tarnwick::tasks {
namespace {

using Setting = config::RunControlSetting;

// The value as a refusal shows it: a text quoted, anything else by its kind.
std::string shown(const Setting& setting) {
  return setting.kind == Setting::Kind::kText ? "\"" + setting.text + "\"" : setting.text;
}

}  // namespace

std::expected<RunControls, std::string> readRunControls(const config::CrontabCmdList& definition) {
  RunControls controls;
  const Setting& overlap = definition.Overlap;
  const bool unset =
      overlap.kind == Setting::Kind::kAbsent ||
      (overlap.kind == Setting::Kind::kText && (overlap.text.empty() || overlap.text == "allow"));
  if (overlap.kind == Setting::Kind::kText && overlap.text == "skip") {
    controls.skipWhileRunning = true;
  } else if (!unset) {
    return std::unexpected("invalid Overlap " + shown(overlap) + R"(: expected "allow" or "skip")");
  }
  return controls;
}

std::string describeRunControls(const RunControls& controls) {
  return controls.skipWhileRunning ? "(overlap skip)" : "";
}

}  // namespace tarnwick::tasks
