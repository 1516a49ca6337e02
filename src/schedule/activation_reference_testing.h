#pragma once
// The next activation time by its definition, found the slow way, for checking the fast search: day by day
// and wall time by wall time in the schedule's zone, each wall time mapped to every instant at which the
// zone shows it (none in a gap, two in a fold), the earliest of them after the reference. It shares nothing
// with the search but the zone's offset periods.

#include <chrono>
#include <optional>

#include "platform/clock.h"
#include "schedule/schedule.h"

namespace tarnwick::schedule::testing {

// The earliest whole second after `reference` and before `until` whose wall-clock fields in the schedule's
// zone match the schedule, within the search window (up to the end of the fifth year after the local year
// of the reference's next second); none when there is no such second.
std::optional<std::chrono::sys_seconds> earliestMatchAfter(
    const FieldSchedule& schedule, platform::WallTime reference,
    std::chrono::sys_seconds until = std::chrono::sys_seconds::max());

// Whether the wall-clock fields that the schedule's zone shows at `instant` match the schedule.
bool matchesAt(const FieldSchedule& schedule, std::chrono::sys_seconds instant);

}  // namespace tarnwick::schedule::testing
