#include "calendar/activation_list.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tarnwick::calendar {

using std::chrono::sys_seconds;

std::string formatActivation(sys_seconds instant, const platform::TimeZone& zone) {
  const std::chrono::seconds offset = zone.periodAt(instant).offset;
  const std::chrono::local_seconds local{instant.time_since_epoch() + offset};
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{local - day};
  const long long offsetMinutes = std::llabs(offset.count()) / 60;

  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld %c%02lld%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()), offset.count() < 0 ? '-' : '+', offsetMinutes / 60,
                offsetMinutes % 60);
  return text;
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
  platform::WallTime reference = from;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::optional<sys_seconds> next = schedule::nextActivation(schedule, reference);
    if (!next) return;
    emit(formatActivation(*next, zone) + "\n");
    const std::optional<platform::WallTime> asReference = toWallTime(*next);
    if (!asReference) return;
    reference = *asReference;
  }
}

}  // namespace tarnwick::calendar
