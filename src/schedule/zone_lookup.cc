/*
 * Settles the fixed names first, then refuses path-like names, and asks the zone database last.
 */
#include "schedule/zone_lookup.h"

#include <string>

#include "platform/zone_database.h"

namespace tarnwick::schedule {

std::expected<const time::TimeZone*, platform::Error> lookupZone(std::string_view name) {
  if (name.empty() || name == "UTC") return &time::utcZone();
  if (name == "Local") return &platform::localZone();
  // front() needs a non-empty name, which the first test of the function has already ensured.
  if (name.find("..") != std::string_view::npos || name.front() == '/' || name.front() == '\\') {
    return std::unexpected(platform::Error{"invalid location name"});
  }
  const time::TimeZone* zone = platform::findIanaZone(name);
  if (zone == nullptr) return std::unexpected(platform::Error{"unknown time zone " + std::string(name)});
  return zone;
}

}  // namespace tarnwick::schedule
