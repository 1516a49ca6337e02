#pragma once
// The zone named by an expression's zone prefix.

#include <expected>
#include <string_view>

#include "platform/error.h"
#include "time/time_zone.h"

namespace tarnwick::schedule {

// "" and "UTC" give UTC, "Local" the machine's zone, anything else a zone of the IANA database. Names that
// look like paths out of the database ("..", a leading '/' or '\') are refused before any lookup.
std::expected<const time::TimeZone*, platform::Error> lookupZone(std::string_view name);

}  // namespace tarnwick::schedule
