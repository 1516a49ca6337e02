#include <windows.h>

#include <algorithm>

#include "platform/embedded_zones_windows.h"
#include "platform/utf16_windows.h"
#include "platform/zone_source.h"

namespace tarnwick::platform {
namespace {

template <typename Entry, typename Key>
const Entry* findByName(const Entry* begin, std::size_t count, std::string_view name, Key key) {
  const Entry* end = begin + count;
  const Entry* found = std::lower_bound(
      begin, end, name, [&](const Entry& entry, std::string_view wanted) { return key(entry) < wanted; });
  return found != end && key(*found) == name ? found : nullptr;
}

}  // namespace

// The zones come from the program itself: the build put every compiled zone file into it.
std::optional<std::string> compiledZoneData(std::string_view name) {
  const EmbeddedZone* zone = findByName(kEmbeddedZones, kEmbeddedZoneCount, name,
                                        [](const EmbeddedZone& entry) { return entry.name; });
  if (zone == nullptr) return std::nullopt;
  return std::string(kEmbeddedZoneBytes + zone->offset, zone->size);
}

// The zone set in Windows, by its key name, as CLDR names it in the IANA database. TZ plays no part here.
MachineZoneSetting machineZoneSetting() {
  DYNAMIC_TIME_ZONE_INFORMATION information{};
  if (GetDynamicTimeZoneInformation(&information) == TIME_ZONE_ID_INVALID) return {};
  const std::string key = utf8FromWide(information.TimeZoneKeyName);
  const WindowsZoneName* mapping = findByName(kWindowsZoneNames, kWindowsZoneNameCount, key,
                                              [](const WindowsZoneName& entry) { return entry.windowsKey; });
  if (mapping == nullptr) return {};
  return {std::string(mapping->ianaName), std::nullopt};
}

}  // namespace tarnwick::platform
