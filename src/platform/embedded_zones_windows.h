#pragma once
// The compiled zone files built into the Windows programs, and CLDR's names of the Windows zones, as the
// build generates them (tools/generate_zone_data.py). Both tables are sorted by name, in byte order.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick::platform {

struct EmbeddedZone {
  std::string_view name;  // the IANA name
  std::uint32_t offset;   // of its file's bytes in kEmbeddedZoneBytes
  std::uint32_t size;
};

struct WindowsZoneName {
  std::string_view windowsKey;  // "W. Europe Standard Time"
  std::string_view ianaName;    // "Europe/Berlin"
};

extern const char kEmbeddedZoneBytes[];
extern const EmbeddedZone kEmbeddedZones[];
extern const std::size_t kEmbeddedZoneCount;
extern const WindowsZoneName kWindowsZoneNames[];
extern const std::size_t kWindowsZoneNameCount;

}  // namespace tarnwick::platform
