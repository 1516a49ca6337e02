#pragma once
// The listing of tarnwick-calendar: the next activation times of a schedule, each searched from the one
// before, written as local wall-clock times with their offset.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "schedule/schedule.h"
#include "time/time_zone.h"

namespace tarnwick::calendar {

// "YYYY-MM-DD HH:MM:SS ±hhmm": the instant as a wall-clock time of `zone` and the offset in force there
// (an offset with seconds, as in some zones' early history, shows its whole minutes).
std::string formatActivation(std::chrono::sys_seconds instant, const time::TimeZone& zone);

// The instant on the wall clock's nanosecond scale, or none beyond its range.
std::optional<platform::WallTime> toWallTime(std::chrono::sys_seconds instant);

// Hands `emit` one line (with its line feed) per activation time, at most `count`, the first after `from`
// and each later one after the one before. Ends early when the schedule has no further time, or when an
// activation time lies beyond the wall clock's range and so cannot be searched from.
void listActivations(const schedule::Schedule& schedule, platform::WallTime from, std::uint64_t count,
                     const time::TimeZone& zone, const std::function<void(std::string_view line)>& emit);

}  // namespace tarnwick::calendar
