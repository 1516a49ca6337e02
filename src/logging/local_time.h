#pragma once
// Instants to local wall-clock time. Records and file names need the local time at every call, so the
// offset period found last is kept: while instants stay inside it, a conversion is one addition and
// the zone database is not consulted.

#include <chrono>

#include "platform/time_zone.h"

namespace tarnwick::logging {

// Not thread-safe: each user keeps one under the lock that already serialises its calls.
class LocalTimeConverter {
 public:
  explicit LocalTimeConverter(const platform::TimeZone& zone) : zone_(zone) {}

  std::chrono::local_seconds toLocal(std::chrono::sys_seconds instant) {
    if (!cached_ || instant < period_.begin || instant >= period_.end) {
      period_ = zone_.periodAt(instant);
      cached_ = true;
    }
    return std::chrono::local_seconds{instant.time_since_epoch() + period_.offset};
  }

 private:
  const platform::TimeZone& zone_;
  platform::OffsetPeriod period_;
  bool cached_ = false;
};

}  // namespace tarnwick::logging
