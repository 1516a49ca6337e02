#pragma once
// A zone's offset period of the last instant asked about. Log records, file names, the activation search
// and the calendar's listing all read instants that step through time, mostly inside one offset period:
// while they stay inside it, the offset is known without asking the zone, whose answer is a search.

#include <chrono>

#include "time/time_zone.h"

namespace tarnwick::time {

// Not thread-safe: each user keeps its own, on one thread or under the lock that serialises its calls.
class CachedOffsetPeriod {
 public:
  explicit CachedOffsetPeriod(const TimeZone& zone) : zone_(zone) {}

  // The offset period that holds the instant.
  const OffsetPeriod& periodAt(std::chrono::sys_seconds instant) {
    if (instant < period_.begin || instant >= period_.end) period_ = zone_.periodAt(instant);
    return period_;
  }

  // The instant as the zone's wall-clock time.
  std::chrono::local_seconds toLocal(std::chrono::sys_seconds instant) {
    return std::chrono::local_seconds{instant.time_since_epoch() + periodAt(instant).offset};
  }

 private:
  const TimeZone& zone_;
  // An empty period, which holds no instant, until the first use.
  OffsetPeriod period_{std::chrono::seconds{0}, std::chrono::sys_seconds{std::chrono::seconds{1}},
                       std::chrono::sys_seconds{std::chrono::seconds{0}}};
};

}  // namespace tarnwick::time
