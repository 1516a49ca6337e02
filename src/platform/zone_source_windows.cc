#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/embedded_zones_windows.h"
#include "platform/utf16_windows.h"
#include "platform/zone_source.h"
#include "time/civil_date.h"
#include "time/windows_zone_rules.h"

namespace tarnwick::platform {
namespace {

using time::WindowsSwitch;
using time::WindowsYearRules;

template <typename Entry, typename Key>
const Entry* findByName(const Entry* begin, std::size_t count, std::string_view name, Key key) {
  const Entry* end = begin + count;
  const Entry* found = std::lower_bound(
      begin, end, name, [&](const Entry& entry, std::string_view wanted) { return key(entry) < wanted; });
  return found != end && key(*found) == name ? found : nullptr;
}

// A switch as Windows states it; a date with a year (rarely used) is turned into its week and weekday.
WindowsSwitch switchOf(const SYSTEMTIME& time) {
  WindowsSwitch at{time.wMonth, time.wDay, time.wDayOfWeek, time.wHour, time.wMinute, time.wSecond};
  if (time.wYear != 0 && time.wMonth != 0) {
    at.week = (time.wDay - 1) / 7 + 1;
    at.weekday = time::weekdayOf(time::daysFromCivil(time.wYear, time.wMonth, time.wDay));
  }
  return at;
}

// The zone of a key that CLDR does not name, from the rules Windows keeps for it, year by year from 1970 to
// next year; the last year's rules hold after that.
std::optional<std::string> zoneFromWindowsRules(const DYNAMIC_TIME_ZONE_INFORMATION& key) {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  std::vector<WindowsYearRules> years;
  for (USHORT year = 1970; year <= now.wYear + 1; ++year) {
    TIME_ZONE_INFORMATION rules{};
    if (!GetTimeZoneInformationForYear(year, const_cast<DYNAMIC_TIME_ZONE_INFORMATION*>(&key), &rules))
      continue;
    years.push_back({year, static_cast<int>(rules.Bias), static_cast<int>(rules.StandardBias),
                     static_cast<int>(rules.DaylightBias), switchOf(rules.StandardDate),
                     switchOf(rules.DaylightDate)});
  }
  if (years.empty()) return std::nullopt;
  return time::tzifFromWindowsRules(years);
}

}  // namespace

// The zones come from the program itself: the build put every compiled zone file into it.
std::optional<std::string> compiledZoneData(std::string_view name) {
  const EmbeddedZone* zone = findByName(kEmbeddedZones, kEmbeddedZoneCount, name,
                                        [](const EmbeddedZone& entry) { return entry.name; });
  if (zone == nullptr) return std::nullopt;
  return std::string(kEmbeddedZoneBytes + zone->offset, zone->size);
}

std::vector<std::string> compiledZoneNames() {
  std::vector<std::string> names;
  names.reserve(kEmbeddedZoneCount);
  for (std::size_t i = 0; i < kEmbeddedZoneCount; ++i) names.emplace_back(kEmbeddedZones[i].name);
  return names;
}

// The zone set in Windows, by its key name, as CLDR names it in the IANA database; a key CLDR does not name
// is made from the rules Windows keeps for it. TZ plays no part here.
MachineZoneSetting machineZoneSetting() {
  DYNAMIC_TIME_ZONE_INFORMATION information{};
  if (GetDynamicTimeZoneInformation(&information) == TIME_ZONE_ID_INVALID) return {};
  const std::string key = utf8FromWide(information.TimeZoneKeyName);
  const WindowsZoneName* mapping = findByName(kWindowsZoneNames, kWindowsZoneNameCount, key,
                                              [](const WindowsZoneName& entry) { return entry.windowsKey; });
  if (mapping != nullptr) return {std::string(mapping->ianaName), std::nullopt};
  std::optional<std::string> data = zoneFromWindowsRules(information);
  if (!data) return {};
  return {key, std::move(data)};
}

}  // namespace tarnwick::platform
