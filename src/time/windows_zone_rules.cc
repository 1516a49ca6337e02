/*
 * Turns yearly daylight-saving rules into the bytes of a version 2 TZif file. The switches, given
 * in local time, become UTC instants in a list of transitions, and the distinct pairs of offset
 * and daylight flag become the type table those transitions point into. The last year's rules are
 * also written as a rule text for the footer. The output is laid out for parseTzif to read back,
 * which needs at least one type and strictly ascending instants.
 */
#include "time/windows_zone_rules.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "time/civil_date.h"

namespace tarnwick::time {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

struct Type {
  std::int64_t offset;  // seconds east of UTC
  bool daylight;
  bool operator==(const Type&) const = default;
};

// The local second (counted from 1970 as if local time were UTC) of a switch in a year.
std::int64_t localSecondOf(const WindowsSwitch& at, std::int64_t year) {
  const std::int64_t firstOfMonth = daysFromCivil(year, at.month, 1);
  // Adding 7 keeps the remainder from going negative. For the last Sunday of October 2024, the 1st
  // is a Tuesday: (0 - 2 + 7) % 7 = 5, so day starts at 1 + 5 + 28 = 34, and the loop takes it
  // back to 27.
  int day = 1 + (at.weekday - weekdayOf(firstOfMonth) + 7) % 7 + (at.week - 1) * 7;
  while (day > daysInMonth(year, at.month)) day -= 7;
  return (firstOfMonth + day - 1) * kSecondsPerDay + at.hour * 3600 + at.minute * 60 + at.second;
}

// An offset east of UTC as the rule text writes it: west of UTC, [-]h[:mm].
std::string ruleOffset(std::int64_t east) {
  // The sign is turned round: 19800 east becomes "-5:30", and zero gets no sign.
  const std::int64_t magnitude = east < 0 ? -east : east;
  char text[32];
  if (magnitude % 3600 == 0) {
    std::snprintf(text, sizeof text, "%s%lld", east > 0 ? "-" : "", static_cast<long long>(magnitude / 3600));
  } else {
    std::snprintf(text, sizeof text, "%s%lld:%02lld", east > 0 ? "-" : "",
                  static_cast<long long>(magnitude / 3600), static_cast<long long>(magnitude / 60 % 60));
  }
  return text;
}

// A name for the rule text: the offset itself, "<+0530>", as the database writes zones without names.
std::string ruleName(std::int64_t east) {
  const std::int64_t magnitude = east < 0 ? -east : east;
  char text[32];
  if (magnitude / 60 % 60 == 0) {
    std::snprintf(text, sizeof text, "<%c%02lld>", east < 0 ? '-' : '+',
                  static_cast<long long>(magnitude / 3600));
  } else {
    std::snprintf(text, sizeof text, "<%c%02lld%02lld>", east < 0 ? '-' : '+',
                  static_cast<long long>(magnitude / 3600), static_cast<long long>(magnitude / 60 % 60));
  }
  return text;
}

std::string ruleSwitch(const WindowsSwitch& at) {
  char text[64];
  std::snprintf(text, sizeof text, ",M%d.%d.%d/%d:%02d:%02d", at.month, at.week, at.weekday, at.hour,
                at.minute, at.second);
  return text;
}

bool hasSwitches(const WindowsYearRules& rules) {
  return rules.toDaylight.month != 0 && rules.toStandard.month != 0;
}

void putBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void putHeader(std::string& out, std::uint64_t transitions, std::uint64_t types) {
  out += "TZif2";
  out += std::string(15, '\0');
  for (const std::uint64_t count :
       {std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{0}, transitions, types, std::uint64_t{1}}) {
    putBigEndian(out, count, 4);
  }
}

}  // namespace

std::string tzifFromWindowsRules(const std::vector<WindowsYearRules>& years) {
  std::vector<Type> types;
  std::vector<std::pair<std::int64_t, std::size_t>> transitions;  // instant, type index
  const auto typeIndex = [&types](Type type) {
    const auto found = std::find(types.begin(), types.end(), type);
    if (found != types.end()) return static_cast<std::size_t>(found - types.begin());
    types.push_back(type);
    return types.size() - 1;
  };
  const auto changeTo = [&](std::int64_t instant, Type type) {
    const std::size_t index = typeIndex(type);
    // Nothing is recorded when the type is already in force. Before the first transition that is
    // type 0, so the first type asked for gets index 0 and becomes the offset before the first
    // transition.
    if (transitions.empty() ? index == 0 : types[transitions.back().second] == type) return;
    transitions.emplace_back(instant, index);
  };

  for (const WindowsYearRules& rules : years) {
    // The rules count minutes west, the file seconds east: a bias of -60 gives 3600.
    const Type standard{-(rules.bias + rules.standardBias) * 60LL, false};
    const Type daylight{-(rules.bias + rules.daylightBias) * 60LL, true};
    const std::int64_t yearStart = daysFromCivil(rules.year, 1, 1) * kSecondsPerDay;
    if (!hasSwitches(rules)) {
      changeTo(yearStart - standard.offset, standard);
      continue;
    }
    // A switch is stated in the local time that it ends, so the offset before it is taken off.
    // Central Europe in 2024: 31 March 02:00 less 3600 and 27 October 03:00 less 7200 are both
    // 01:00 UTC.
    const std::int64_t toDaylight = localSecondOf(rules.toDaylight, rules.year) - standard.offset;
    const std::int64_t toStandard = localSecondOf(rules.toStandard, rules.year) - daylight.offset;
    // South of the equator the year begins in daylight time.
    const Type atYearStart = toStandard < toDaylight ? daylight : standard;
    changeTo(yearStart - atYearStart.offset, atYearStart);
    if (toDaylight < toStandard) {
      changeTo(toDaylight, daylight);
      changeTo(toStandard, standard);
    } else {
      changeTo(toStandard, standard);
      changeTo(toDaylight, daylight);
    }
  }
  // The reader refuses a file without types; with no years given, the zone is UTC throughout.
  if (types.empty()) types.push_back({0, false});

  std::string rule;
  if (!years.empty()) {
    const WindowsYearRules& last = years.back();
    const std::int64_t standard = -(last.bias + last.standardBias) * 60LL;
    const std::int64_t daylight = -(last.bias + last.daylightBias) * 60LL;
    rule = ruleName(standard) + ruleOffset(standard);
    if (hasSwitches(last)) {
      // The switch to daylight time comes first in a POSIX rule, south of the equator too. Central
      // Europe gives "<+01>-1<+02>-2,M3.5.0/2:00:00,M10.5.0/3:00:00".
      rule += ruleName(daylight) + ruleOffset(daylight) + ruleSwitch(last.toDaylight) +
              ruleSwitch(last.toStandard);
    }
  }

  // The 32-bit block is left empty but for one type; readers of version 2 pass over it.
  std::string out;
  putHeader(out, 0, 1);
  // One type record of six zero bytes, then one character: the 7 bytes that the header's counts
  // announce.
  out += std::string(6, '\0');
  out += '\0';
  putHeader(out, transitions.size(), types.size());
  for (const auto& [instant, type] : transitions) putBigEndian(out, static_cast<std::uint64_t>(instant), 8);
  for (const auto& [instant, type] : transitions) out += static_cast<char>(type);
  for (const Type& type : types) {
    putBigEndian(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(type.offset)), 4);
    out += static_cast<char>(type.daylight ? 1 : 0);
    out += '\0';  // every type's name is the empty one
  }
  out += '\0';
  // Without a rule this leaves two line feeds, which the reader takes as an empty footer.
  return out + "\n" + rule + "\n";
}

}  // namespace tarnwick::time
