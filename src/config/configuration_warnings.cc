#include "config/configuration_warnings.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "config/key_lookup.h"
#include "config/known_keys.h"
#include "config/task_definitions.h"
#include "text/ascii.h"
#include "text/lowercase.h"
#include "text/quoted.h"
#include "text/utf8.h"

namespace tarnwick::config {
namespace {

bool isComment(std::string_view name) { return name.starts_with('_') || name.starts_with('#'); }

// The reader lowers the names outside lists already; the task keys are matched without regard to ASCII
// case, as readTaskDefinitions matches them.
std::string asciiLowered(std::string_view name) {
  std::string lowered(name);
  for (char& c : lowered) c = text::toAsciiLower(c);
  return lowered;
}

std::vector<char32_t> loweredCodePoints(std::string_view text) {
  const std::string lowered = text::lowerUtf8(text);
  std::vector<char32_t> codePoints;
  for (std::size_t offset = 0; offset < lowered.size();) {
    const text::DecodedCodePoint decoded = text::decodeUtf8At(lowered, offset);
    codePoints.push_back(decoded.codePoint);
    offset += decoded.length;
  }
  return codePoints;
}

// The fewest insertions, deletions, substitutions and swaps of neighbours that turn one text into the
// other (each part of the text edited once at most), counted in code points.
std::size_t editDistance(std::span<const char32_t> a, std::span<const char32_t> b) {
  std::vector<std::vector<std::size_t>> distance(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) distance[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) distance[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = distance[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      distance[i][j] = std::min({distance[i - 1][j] + 1, distance[i][j - 1] + 1, substitution});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        distance[i][j] = std::min(distance[i][j], distance[i - 2][j - 2] + 1);
      }
    }
  }
  return distance[a.size()][b.size()];
}

// The known key that `written` most likely misspells: within one edit of a key of up to four characters,
// within two of a longer one (so "ap" finds "app", but "Cmmnd" is not taken for "Cmd"); the nearest of them,
// the first listed at equal distance. Case counts for nothing.
std::optional<std::string_view> nearestKey(std::string_view written, std::span<const std::string_view> keys) {
  constexpr std::size_t kShortKey = 4;
  const std::vector<char32_t> writtenPoints = loweredCodePoints(written);
  std::optional<std::string_view> nearest;
  std::size_t nearestDistance = 0;
  for (const std::string_view key : keys) {
    const std::vector<char32_t> keyPoints = loweredCodePoints(key);
    const std::size_t allowed = keyPoints.size() <= kShortKey ? 1 : 2;
    // Texts that differ this much in length cannot be close; a long key costs no time.
    const std::size_t lengthGap =
        std::max(writtenPoints.size(), keyPoints.size()) - std::min(writtenPoints.size(), keyPoints.size());
    if (lengthGap > allowed) continue;
    const std::size_t distance = editDistance(writtenPoints, keyPoints);
    if (distance <= allowed && (!nearest || distance < nearestDistance)) {
      nearest = key;
      nearestDistance = distance;
    }
  }
  return nearest;
}

std::string unknownKey(std::string_view name, std::string_view place,
                       std::span<const std::string_view> keys) {
  std::string warning = "unknown key " + text::quoted(name) + " " + std::string(place);
  if (const std::optional<std::string_view> nearest = nearestKey(name, keys)) {
    warning += "; did you mean " + text::quoted(*nearest) + "?";
  }
  return warning;
}

// The names a member of the object at `path` may have to reach a known setting: the next part of each
// setting's path ("app" at the top level), and the rest of a dotted path, which names one member too.
std::vector<std::string_view> settingNamesBelow(std::string_view path) {
  std::vector<std::string_view> names;
  for (std::string_view rest : kKnownSettingPaths) {
    if (!path.empty()) {
      if (!rest.starts_with(path) || rest.size() <= path.size() || rest[path.size()] != '.') continue;
      rest.remove_prefix(path.size() + 1);
    }
    const std::size_t dot = rest.find('.');
    names.push_back(rest.substr(0, dot));
    if (dot != std::string_view::npos) names.push_back(rest);
  }
  return names;
}

bool isKnownSetting(std::string_view path) {
  return std::ranges::find(kKnownSettingPaths, path) != std::end(kKnownSettingPaths);
}

bool leadsToKnownSetting(std::string_view path) {
  return std::ranges::any_of(kKnownSettingPaths, [&](std::string_view known) {
    return known.size() > path.size() && known.starts_with(path) && known[path.size()] == '.';
  });
}

// The members of the object at `path` ("" for the top), and of the objects on the way to known settings.
void warnAboutSettings(const JsonValue& object, const std::string& path, std::vector<std::string>& warnings) {
  for (const JsonMember& member : object.asObject()) {
    if (isComment(member.name)) continue;
    const std::string lowered = asciiLowered(member.name);
    const std::string memberPath = path.empty() ? lowered : path + "." + lowered;
    if (isKnownSetting(memberPath)) continue;
    if (leadsToKnownSetting(memberPath)) {
      // Another kind of value where an object belongs is the lookups' business, not a misspelling.
      if (member.value.isObject()) warnAboutSettings(member.value, memberPath, warnings);
      continue;
    }
    warnings.push_back(
        unknownKey(member.name, path.empty() ? "at the top level" : "in " + path, settingNamesBelow(path)));
  }
}

void warnAboutTasks(const JsonValue& configuration, std::vector<std::string>& warnings) {
  const JsonValue* list = lookupIn(configuration, kTaskListPath);
  if (list == nullptr || !list->isArray() || list->asArray().empty()) {
    warnings.push_back("no tasks: " + std::string(kTaskListPath) + " is missing, empty or not a list");
    return;
  }
  // One definition per element, so the command is judged as the registration will take it.
  const std::vector<CrontabCmdList> definitions = readTaskDefinitions(list);
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    const JsonValue& task = list->asArray()[i];
    if (!task.isObject()) continue;
    const std::string number = std::to_string(i + 1);
    for (const JsonMember& member : task.asObject()) {
      if (isComment(member.name)) continue;
      const std::string lowered = asciiLowered(member.name);
      const bool known = std::ranges::any_of(
          kKnownTaskKeys, [&](std::string_view key) { return asciiLowered(key) == lowered; });
      if (!known) warnings.push_back(unknownKey(member.name, "in task " + number, kKnownTaskKeys));
    }
    if (definitions[i].Cmd.empty()) warnings.push_back("task " + number + " has an empty command");
  }
}

}  // namespace

std::vector<std::string> configurationWarnings(const JsonValue& configuration) {
  std::vector<std::string> warnings;
  if (configuration.isObject()) warnAboutSettings(configuration, "", warnings);
  warnAboutTasks(configuration, warnings);
  return warnings;
}

}  // namespace tarnwick::config
