#include "calendar/activation_list.h"

#include <limits>

#include "platform/cached_offset_period.h"
#include "platform/time_text.h"

namespace tarnwick::calendar {

using std::chrono::sys_seconds;

std::string formatActivation(sys_seconds instant, const platform::TimeZone& zone) {
  char text[platform::kTimeTextCapacity];
  return {text, platform::writeZonedDateTime(text, instant, zone.periodAt(instant).offset)};
}

std::optional<platform::WallTime> toWallTime(sys_seconds instant) {
  using Nanoseconds = platform::WallTime::duration;
  constexpr std::int64_t kLimit = std::numeric_limits<Nanoseconds::rep>::max() / 1'000'000'000;
  const std::int64_t seconds = instant.time_since_epoch().count();
  if (seconds > kLimit || seconds < -kLimit) return std::nullopt;
  return platform::WallTime{instant};
}

void listActivations(const schedule::Schedule& schedule, platform::WallTime from, std::uint64_t count,
                     const platform::TimeZone& zone, const std::function<void(std::string_view line)>& emit) {
  schedule::ActivationSearch search(schedule);
  platform::CachedOffsetPeriod periods(zone);
  char line[platform::kTimeTextCapacity + 1];
  platform::WallTime reference = from;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::optional<sys_seconds> next = search.next(reference);
    if (!next) return;
    char* end = platform::writeZonedDateTime(line, *next, periods.periodAt(*next).offset);
    *end++ = '\n';
    emit(std::string_view(line, end));
    const std::optional<platform::WallTime> asReference = toWallTime(*next);
    if (!asReference) return;
    reference = *asReference;
  }
}

}  // namespace tarnwick::calendar
