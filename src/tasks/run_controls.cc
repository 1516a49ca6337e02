#include "tasks/run_controls.h"

#include "schedule/duration.h"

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
  const Setting& timeout = definition.Timeout;
  if (timeout.kind == Setting::Kind::kOther) {
    return std::unexpected("invalid Timeout " + shown(timeout) +
                           R"(: expected a duration such as "90s" or "1h30m")");
  }
  if (timeout.kind == Setting::Kind::kText && !timeout.text.empty()) {
    const auto limit = schedule::parseDuration(timeout.text);
    if (!limit) return std::unexpected("invalid Timeout " + shown(timeout) + ": " + limit.error().text);
    if (limit->count() <= 0) {
      return std::unexpected("invalid Timeout " + shown(timeout) + ": expected a duration longer than zero");
    }
    controls.timeout = *limit;
    controls.timeoutText = timeout.text;
  }
  const Setting& overlap = definition.Overlap;
  const bool unset =
      overlap.kind == Setting::Kind::kAbsent ||
      (overlap.kind == Setting::Kind::kText && (overlap.text.empty() || overlap.text == "allow"));
  if (overlap.kind == Setting::Kind::kText && overlap.text == "skip") {
    controls.skipWhileRunning = true;
  } else if (!unset) {
    return std::unexpected("invalid Overlap " + shown(overlap) + R"(: expected "allow" or "skip")");
  }
  const Setting& catchUp = definition.CatchUp;
  if (catchUp.kind == Setting::Kind::kText && catchUp.text == "once") {
    controls.catchUpOnce = true;
  } else if (catchUp.kind != Setting::Kind::kAbsent &&
             !(catchUp.kind == Setting::Kind::kText && (catchUp.text.empty() || catchUp.text == "none"))) {
    return std::unexpected("invalid CatchUp " + shown(catchUp) + R"(: expected "none" or "once")");
  }
  return controls;
}

std::string describeRunControls(const RunControls& controls) {
  std::string shownControls;
  if (controls.timeout) shownControls = "timeout " + controls.timeoutText;
  if (controls.skipWhileRunning) shownControls += shownControls.empty() ? "overlap skip" : ", overlap skip";
  if (controls.catchUpOnce) shownControls += shownControls.empty() ? "catch-up once" : ", catch-up once";
  return shownControls.empty() ? "" : "(" + shownControls + ")";
}

}  // namespace tarnwick::tasks
