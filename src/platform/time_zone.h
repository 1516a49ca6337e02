#pragma once
// Time zones behind one small interface: a zone by name, the local zone, and the offset in force at an
// instant together with the period over which that offset holds. Another source of zone data (the Windows
// build) can stand behind it without touching the code that uses it.

#include <chrono>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// The offset from UTC in force over the half-open period [begin, end).
struct OffsetPeriod {
  std::chrono::seconds offset{0};
  std::chrono::sys_seconds begin;
  std::chrono::sys_seconds end;
};

class TimeZone {
 public:
  virtual ~TimeZone() = default;
  virtual OffsetPeriod periodAt(std::chrono::sys_seconds instant) const = 0;
  virtual std::string_view name() const = 0;
};

const TimeZone& utcZone();

// The machine's local zone: with TZ unset the system's configured zone, with TZ set its IANA name (a
// leading ':' dropped); an empty or unknown name means UTC. Zone data is loaded at the first query, so
// asking for the zone costs nothing at start-up.
const TimeZone& localZone();

// A zone of the IANA database by its exact name, or nullptr when the database has no such zone.
// The returned zone lives for the whole process.
const TimeZone* findIanaZone(std::string_view name);

}  // namespace tarnwick::platform
