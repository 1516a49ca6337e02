#pragma once
// Time zones behind one small interface: the offset in force at an instant together with the period over
// which that offset holds. A zone is made from the data of a compiled zone file; where those bytes come
// from, and which zone is the machine's own, is the platform's business (platform/zone_database.h).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "time/tzif.h"

namespace tarnwick::time {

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

// The zone that a compiled zone file describes, under the given name. It may be asked from any thread.
std::unique_ptr<const TimeZone> compiledZone(std::string name, TzifData data);

}  // namespace tarnwick::time
