/*
 * Lists a schedule's coming activations as lines of text in a zone's local time. Each activation
 * found becomes the reference for the next search, until the count is reached or the schedule
 * yields no more.
 */
#include "calendar/activation_list.h"

#include <limits>

#include "time/cached_offset_period.h"
#include "time/time_text.h"

namespace tarnwick::calendar {

using std::chrono::sys_seconds;

std::string formatActivation(sys_seconds instant, const time::TimeZone& zone) {
  char text[time::kTimeTextCapacity];
  return {text, time::writeZonedDateTime(text, instant, zone.periodAt(instant).offset)};
}

std::optional<platform::WallTime> toWallTime(sys_seconds instant) {
  using Nanoseconds = platform::WallTime::duration;
  // Whole seconds that still fit once counted in nanoseconds: with a 64-bit count that is
  // 9,223,372,036 either side of the epoch, which ends in the year 2262.
  constexpr std::int64_t kLimit = std::numeric_limits<Nanoseconds::rep>::max() / 1'000'000'000;
  const std::int64_t seconds = instant.time_since_epoch().count();
  if (seconds > kLimit || seconds < -kLimit) return std::nullopt;
  return platform::WallTime{instant};
}

void listActivations(const schedule::Schedule& schedule, platform::WallTime from, std::uint64_t count,
                     const time::TimeZone& zone, const std::function<void(std::string_view line)>& emit) {
  schedule::ActivationSearch search(schedule);
  time::CachedOffsetPeriod periods(zone);
  char line[time::kTimeTextCapacity + 1];
  platform::WallTime reference = from;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::optional<sys_seconds> next = search.next(reference);
    if (!next) return;
    char* end = time::writeZonedDateTime(line, *next, periods.periodAt(*next).offset);
    *end++ = '\n';
    // The view points into a buffer that the next round overwrites, so emit must copy what it
    // wants to keep.
    emit(std::string_view(line, end));
    const std::optional<platform::WallTime> asReference = toWallTime(*next);
    // An activation beyond that range has already been emitted; it only cannot serve as a
    // reference, so the list ends with it.
    if (!asReference) return;
    reference = *asReference;
  }
}

}  // namespace tarnwick::calendar
