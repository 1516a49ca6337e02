/*
 * Turns the optional keys of one task definition into a RunControls value, or into one error text
 * that refuses the task, and writes accepted controls back as a line for display. readRunControls
 * hands some keys to a read helper, judges the others itself and returns at the first one refused,
 * so later keys go unexamined. The helpers' errors pass through unchanged. Repeated names are not
 * its concern: takenNames compares the whole list and takenNameError words that refusal, so a
 * caller needs both. No state is kept between calls.
 */
#include "tasks/run_controls.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

#include "schedule/duration.h"
#include "text/ascii.h"

namespace tarnwick::tasks {
namespace {

using Setting = config::RunControlSetting;

// The value as a refusal shows it: a text quoted, anything else by its kind.
std::string shown(const Setting& setting) {
  // For kOther the text already is the wording, such as: a number. Leaving the quotes off keeps
  // the value true apart from the text "true" in a refusal.
  return setting.kind == Setting::Kind::kText ? "\"" + setting.text + "\"" : setting.text;
}

// A value's kind as a refusal names it, where the value itself is not to be shown.
std::string kindOf(const Setting& setting) {
  switch (setting.kind) {
    case Setting::Kind::kAbsent:
      return "null";
    case Setting::Kind::kText:
      return "a text";
    case Setting::Kind::kOther:
      break;
  }
  return setting.text;
}

// "Dir": absent, null or "" for the working folder; otherwise a text naming a folder that exists now,
// written out in full: "." and ".." are taken as they read.
std::expected<std::string, std::string> readWorkingDirectory(const Setting& dir,
                                                             platform::FileSystem& fileSystem,
                                                             const std::string& workingFolder) {
  // The empty result stands for the working folder itself and is returned before any path is
  // built, so the file system is not asked.
  if (dir.kind == Setting::Kind::kAbsent || (dir.kind == Setting::Kind::kText && dir.text.empty())) return "";
  if (dir.kind == Setting::Kind::kOther) {
    return std::unexpected("invalid Dir " + shown(dir) + ": expected the text of a folder");
  }
  // The current directory is needed only when both paths are relative; an absolute Dir or working
  // folder does without it. With Dir "sub", working folder "jobs" and current directory "/srv",
  // base becomes "/srv/jobs" and the result "/srv/jobs/sub".
  std::string base = workingFolder;
  if (platform::isRelativePath(dir.text) && platform::isRelativePath(base)) {
    const std::expected<std::string, platform::Error> current = fileSystem.currentDirectory();
    if (!current) return std::unexpected("invalid Dir " + shown(dir) + ": " + current.error().text);
    base = platform::pathFrom(*current, base);
  }
  const std::string written = platform::pathFrom(base, dir.text);
  const auto status = fileSystem.status(written);
  if (!status) return std::unexpected("invalid Dir " + shown(dir) + ": " + status.error().text);
  // A path that exists can still be a plain file. The refusal gives both the text as configured
  // and the path it led to, since the two differ for a relative Dir.
  if (status->kind != platform::FileKind::kDirectory) {
    return std::unexpected("invalid Dir " + shown(dir) + ": " + written + " is not a folder");
  }
  return written;
}

// "Env": absent, null or an object of names and texts. A name is not empty and holds neither "=" nor a NUL
// character, which no environment can hold; neither may a value hold a NUL.
std::expected<platform::EnvironmentVariables, std::string> readEnvironment(
    const config::EnvironmentSetting& env) {
  using EnvKind = config::EnvironmentSetting::Kind;
  if (env.kind == EnvKind::kAbsent) return platform::EnvironmentVariables{};
  if (env.kind == EnvKind::kOther) {
    return std::unexpected("invalid Env " + env.other + ": expected an object of names and texts");
  }
  platform::EnvironmentVariables variables;
  for (const auto& [name, value] : env.variables) {
    // The length 2 is given because a plain literal would end at its NUL, and the search would
    // then look for "=" alone.
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
      return std::unexpected("invalid Env name \"" + name +
                             "\": expected a name that is not empty and holds no \"=\"");
    }
    // An empty text passes and sets the variable to nothing. A null does not pass: it refuses the
    // task instead of dropping the variable.
    if (value.kind != Setting::Kind::kText) {
      return std::unexpected("invalid Env \"" + name + "\": expected a text value, not " + kindOf(value));
    }
    // Unlike the refusals of other keys, this one gives only the variable's name, which is enough
    // to find the entry.
    if (value.text.find('\0') != std::string::npos) {
      return std::unexpected("invalid Env \"" + name + "\": expected a text value without NUL characters");
    }
    variables.emplace_back(name, value.text);
  }
  return variables;
}

// "Name": absent or null for none. A name is typed on command lines and put into records and environments:
// a short word of letters, digits, ".", "_" and "-" needs no quoting anywhere.
constexpr std::size_t kLongestName = 64;

// Lowering first lets one range cover both cases. Bytes of non-ASCII letters fail every test, so
// an accepted name has as many characters as bytes.
bool isNameCharacter(char c) {
  const char lower = text::toAsciiLower(c);
  return (lower >= 'a' && lower <= 'z') || text::isAsciiDigit(c) || c == '.' || c == '_' || c == '-';
}

// Unlike the other keys, an empty text is refused here, not taken as unset: only an absent or null
// Name gives "".
std::expected<std::string, std::string> readName(const Setting& name) {
  if (name.kind == Setting::Kind::kAbsent) return "";
  if (name.kind == Setting::Kind::kText && !name.text.empty() && name.text.size() <= kLongestName &&
      std::ranges::all_of(name.text, isNameCharacter)) {
    return name.text;
  }
  return std::unexpected("invalid Name " + shown(name) +
                         R"(: expected 1 to 64 letters, digits, ".", "_" or "-")");
}

// "OnFailure": absent, null or "" for none; otherwise a command text.
std::expected<std::string, std::string> readFailureCommand(const Setting& onFailure) {
  // Only the kind is checked; the command is neither parsed nor run. An absent setting falls
  // through to the return and relies on its text being empty.
  if (onFailure.kind == Setting::Kind::kOther) {
    return std::unexpected("invalid OnFailure " + shown(onFailure) + ": expected a command text");
  }
  return onFailure.text;
}

// The text with its control characters written as \u escapes, so that it stays on its line.
std::string onOneLine(std::string_view text) {
  std::string line;
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below 0x20.
    // The cast keeps such bytes out of the escapes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      line += escape;
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace

std::vector<bool> takenNames(const std::vector<config::CrontabCmdList>& definitions) {
  std::vector<bool> taken;
  taken.reserve(definitions.size());
  // The views point into `definitions`, which outlives the set, so no name is copied.
  std::set<std::string_view> seen;
  for (const config::CrontabCmdList& definition : definitions) {
    const Setting& name = definition.Name;
    // insert reports false for a name already there, so names a, b, a give false, false, true: the
    // first holder keeps the name. Absent names are not inserted and cannot clash. Whether an
    // earlier definition is refused for another reason plays no part; its name still counts.
    taken.push_back(name.kind == Setting::Kind::kText && !seen.insert(name.text).second);
  }
  return taken;
}

std::string takenNameError(const config::CrontabCmdList& definition) {
  return "invalid Name " + shown(definition.Name) + ": an earlier task has that name";
}

std::expected<RunControls, std::string> readRunControls(const config::CrontabCmdList& definition,
                                                        platform::FileSystem& fileSystem,
                                                        const std::string& workingFolder) {
  RunControls controls;
  auto name = readName(definition.Name);
  if (!name) return std::unexpected(name.error());
  controls.name = std::move(*name);
  const Setting& timeout = definition.Timeout;
  if (timeout.kind == Setting::Kind::kOther) {
    return std::unexpected("invalid Timeout " + shown(timeout) +
                           R"(: expected a duration such as "90s" or "1h30m")");
  }
  if (timeout.kind == Setting::Kind::kText && !timeout.text.empty()) {
    const auto limit = schedule::parseDuration(timeout.text);
    if (!limit) return std::unexpected("invalid Timeout " + shown(timeout) + ": " + limit.error().text);
    // The parser accepts texts such as "0s" and "-5m", so the sign has to be checked here.
    if (limit->count() <= 0) {
      return std::unexpected("invalid Timeout " + shown(timeout) + ": expected a duration longer than zero");
    }
    // Both fields are set together, so a set timeout has its text. The text is kept because
    // "1h30m" could not be told from "90m" by the duration alone.
    controls.timeout = *limit;
    controls.timeoutText = timeout.text;
  }
  const Setting& overlap = definition.Overlap;
  // The comparison is exact: "Skip" or " skip" is neither unset nor "skip" and ends in the refusal
  // below.
  const bool unset =
      overlap.kind == Setting::Kind::kAbsent ||
      (overlap.kind == Setting::Kind::kText && (overlap.text.empty() || overlap.text == "allow"));
  if (overlap.kind == Setting::Kind::kText && overlap.text == "skip") {
    controls.skipWhileRunning = true;
  } else if (!unset) {
    return std::unexpected("invalid Overlap " + shown(overlap) + R"(: expected "allow" or "skip")");
  }
  const Setting& catchUp = definition.CatchUp;
  // Shares the test with asksToCatchUp, so the two cannot disagree about what "once" means.
  if (asksToCatchUp(definition)) {
    controls.catchUpOnce = true;
  } else if (catchUp.kind != Setting::Kind::kAbsent &&
             !(catchUp.kind == Setting::Kind::kText && (catchUp.text.empty() || catchUp.text == "none"))) {
    return std::unexpected("invalid CatchUp " + shown(catchUp) + R"(: expected "none" or "once")");
  }
  auto environment = readEnvironment(definition.Env);
  if (!environment) return std::unexpected(environment.error());
  controls.environment = std::move(*environment);
  auto failureCommand = readFailureCommand(definition.OnFailure);
  if (!failureCommand) return std::unexpected(failureCommand.error());
  controls.failureCommand = std::move(*failureCommand);
  // Last, as the only one that looks at the disk.
  auto workingDirectory = readWorkingDirectory(definition.Dir, fileSystem, workingFolder);
  if (!workingDirectory) return std::unexpected(workingDirectory.error());
  controls.workingDirectory = std::move(*workingDirectory);
  return controls;
}

// Works on the raw definition and validates nothing, so it also answers for a definition that
// readRunControls refuses.
bool asksToCatchUp(const config::CrontabCmdList& definition) {
  return definition.CatchUp.kind == config::RunControlSetting::Kind::kText &&
         definition.CatchUp.text == "once";
}

std::string describeRunControls(const RunControls& controls) {
  std::string shownControls;
  // Puts the separator before each part but the first, so the parts below can be left out freely
  // without a stray comma.
  const auto add = [&shownControls](const std::string& shown) {
    shownControls += shownControls.empty() ? shown : ", " + shown;
  };
  if (!controls.name.empty()) add("name " + controls.name);
  if (controls.timeout) add("timeout " + controls.timeoutText);
  if (controls.skipWhileRunning) add("overlap skip");
  if (controls.catchUpOnce) add("catch-up once");
  // A folder's name may hold a newline, so it is escaped; a name that passed readName cannot.
  if (!controls.workingDirectory.empty()) add("dir " + onOneLine(controls.workingDirectory));
  if (const std::size_t names = controls.environment.size(); names > 0) {
    add("env " + std::to_string(names) + (names == 1 ? " name" : " names"));
  }
  if (!controls.failureCommand.empty()) add(describeFailureCommand(controls.failureCommand));
  return shownControls.empty() ? "" : "(" + shownControls + ")";
}

std::string describeFailureCommand(std::string_view command) { return "on failure: " + onOneLine(command); }

}  // namespace tarnwick::tasks
