#pragma once
// The next activation time by its definition, found the slow way, for checking the fast search: day by day
// and wall time by wall time in the schedule's zone, each wall time mapped to every instant at which the
// zone shows it (none in a gap, two in a fold), the earliest of them after the reference. It shares nothing
// with the search but the zone's offset periods.

#include <chrono>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "schedule/schedule.h"
#include "time/time_zone.h"

namespace tarnwick::testing {

// The earliest whole second after `reference` and before `until` whose wall-clock fields in the schedule's
// zone match the schedule, within the search window (up to the end of the fifth year after the local year
// of the reference's next second); none when there is no such second.
std::optional<std::chrono::sys_seconds> earliestMatchAfter(
    const schedule::FieldSchedule& schedule, platform::WallTime reference,
    std::chrono::sys_seconds until = std::chrono::sys_seconds::max());

// Every offset period of the zone that holds an instant within [from, to).
std::vector<time::OffsetPeriod> periodsBetween(const time::TimeZone& zone, std::chrono::sys_seconds from,
                                               std::chrono::sys_seconds to);

// Whether the wall-clock fields that the schedule's zone shows at `instant` match the schedule.
bool matchesAt(const schedule::FieldSchedule& schedule, std::chrono::sys_seconds instant);

}  // namespace tarnwick::testing
