#pragma once
// The IANA zones this machine knows: a zone by name, the machine's own zone, and the names of them all.
// Zones are read from where the platform keeps their compiled files (platform/zone_source.h) once, when
// first asked for, and live for the whole process.

#include <string>
#include <string_view>
#include <vector>

#include "time/time_zone.h"

namespace tarnwick::platform {

// The machine's local zone: with TZ unset the system's configured zone, with TZ set its IANA name (a
// leading ':' dropped); an empty or unknown name means UTC. Zone data is loaded at the first query, so
// asking for the zone costs nothing at start-up.
const time::TimeZone& localZone();

// A zone of the IANA database by its exact name, or nullptr when the database has no such zone. Both
// answers are remembered.
const time::TimeZone* findIanaZone(std::string_view name);

// The names of every zone of the database, sorted in byte order. Unlike a look-up, this reads the whole
// database: it is meant for checking every zone, not for finding one.
std::vector<std::string> ianaZoneNames();

}  // namespace tarnwick::platform
