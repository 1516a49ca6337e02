// The expression parser and the activation search on any expression, in both models, from any instant
// of the years 1900 to 2199, in zones with offset changes of every kind (none, an hour, half an hour, at
// midnight, a skipped calendar day). Input: a digit choosing the zone, 's' for the seconds model (anything
// else: standard), the reference as Unix seconds and '|', its nanoseconds and '|', then the expression.
//
// A refusal has a message. For an accepted expression a few activation times are chained, each searched
// from the one before, and each one
//   - lies after its reference;
//   - shows wall-clock fields that the schedule matches, wherever no offset change lies within a day of it
//     (near one the search follows its steps literally, which may land elsewhere);
//   - skips no matching second: wherever the zone's offset stays the same from a day before the first of
//     the reference's month up to the result (or to the end of the search window when there is none), no
//     second in between matches. The search may first go back to the start of the reference's hour, day or
//     month, and an offset change met there shifts every later step (by half an hour, in some zones), so
//     the stretch that must keep one offset begins before the reference.

#include <array>
#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_support.h"
#include "schedule/schedule.h"
#include "schedule/zone_lookup.h"

namespace tarnwick::schedule {
namespace {

using namespace std::chrono;
using fuzz::requireProperty;

constexpr std::array<std::string_view, 6> kZoneNames = {
    "UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Amman", "Pacific/Apia",
};

constexpr sys_seconds kEarliest = sys_days{year{1900} / January / 1};
constexpr sys_seconds kEnd = sys_days{year{2200} / January / 1};
// Activation times stay far enough inside a nanosecond wall time to be used as the next reference.
constexpr sys_seconds kLatestReference = sys_days{year{2250} / January / 1};
constexpr int kChainLength = 4;

const platform::TimeZone& zoneNumbered(unsigned char selector) {
  static const std::array<const platform::TimeZone*, kZoneNames.size()> zones = [] {
    std::array<const platform::TimeZone*, kZoneNames.size()> found{};
    for (std::size_t i = 0; i < kZoneNames.size(); ++i) {
      const auto zone = lookupZone(kZoneNames[i]);
      requireProperty(zone.has_value(), "the zones of the fuzz target are installed");
      found[i] = *zone;
    }
    return found;
  }();
  return *zones[static_cast<unsigned char>(selector - '0') % zones.size()];
}

template <std::size_t kSize>
std::optional<int> lowestFrom(const std::bitset<kSize>& set, int from) {
  for (int value = from; value < static_cast<int>(kSize); ++value) {
    if (set[static_cast<std::size_t>(value)]) return value;
  }
  return std::nullopt;
}

// The month and the day rule: with a star in either day field both day fields must match, else either.
bool dayMatches(const FieldSchedule& schedule, local_days day) {
  const year_month_day date{day};
  if (!schedule.months[static_cast<unsigned>(date.month())]) return false;
  const bool byDay = schedule.daysOfMonth[static_cast<unsigned>(date.day())];
  const bool byWeekday = schedule.daysOfWeek[weekday{day}.c_encoding()];
  return schedule.dayOfMonthStar || schedule.dayOfWeekStar ? byDay && byWeekday : byDay || byWeekday;
}

bool matches(const FieldSchedule& schedule, local_seconds time) {
  const local_days day = floor<days>(time);
  const hh_mm_ss clock{time - day};
  return dayMatches(schedule, day) && schedule.hours[static_cast<std::size_t>(clock.hours().count())] &&
         schedule.minutes[static_cast<std::size_t>(clock.minutes().count())] &&
         schedule.seconds[static_cast<std::size_t>(clock.seconds().count())];
}

// The first wall-clock second in [from, before) that the schedule matches, for a stretch of time in
// which the zone's offset does not change, so that wall-clock time runs evenly with elapsed time.
std::optional<local_seconds> firstMatch(const FieldSchedule& schedule, local_seconds from,
                                        local_seconds before) {
  if (schedule.hours.none() || schedule.minutes.none() || schedule.seconds.none()) return std::nullopt;
  local_seconds at = from;
  while (at < before) {
    const local_days day = floor<days>(at);
    if (!dayMatches(schedule, day)) {
      at = day + days{1};
      continue;
    }
    const hh_mm_ss clock{at - day};
    const int hour = static_cast<int>(clock.hours().count());
    const int minute = static_cast<int>(clock.minutes().count());
    const int second = static_cast<int>(clock.seconds().count());
    const std::optional<int> matchingHour = lowestFrom(schedule.hours, hour);
    if (!matchingHour) {
      at = day + days{1};
    } else if (*matchingHour != hour) {
      at = day + hours{*matchingHour};
    } else if (const std::optional<int> matchingMinute = lowestFrom(schedule.minutes, minute);
               !matchingMinute) {
      at = day + hours{hour + 1};
    } else if (*matchingMinute != minute) {
      at = day + hours{hour} + minutes{*matchingMinute};
    } else if (const std::optional<int> matchingSecond = lowestFrom(schedule.seconds, second);
               !matchingSecond) {
      at = day + hours{hour} + minutes{minute + 1};
    } else {
      at = day + hours{hour} + minutes{minute} + seconds{*matchingSecond};
      if (at < before) return at;
    }
  }
  return std::nullopt;
}

// Compared on the scale of seconds: an activation time can lie beyond the range of a nanosecond wall time.
bool after(sys_seconds instant, platform::WallTime reference) { return instant > floor<seconds>(reference); }

local_seconds wallClock(sys_seconds instant, const platform::OffsetPeriod& period) {
  return local_seconds{(instant + period.offset).time_since_epoch()};
}

void checkFieldResult(const FieldSchedule& schedule, platform::WallTime reference,
                      std::optional<sys_seconds> result) {
  const platform::TimeZone& zone = *schedule.zone;
  const sys_seconds searchStart = floor<seconds>(reference) + seconds{1};
  const platform::OffsetPeriod startPeriod = zone.periodAt(searchStart);
  const year_month_day startDate{floor<days>(wallClock(searchStart, startPeriod))};
  const local_days dayBeforeMonth = local_days{startDate.year() / startDate.month() / 1} - days{1};
  const bool steadySinceMonthStart =
      sys_seconds{dayBeforeMonth.time_since_epoch()} - startPeriod.offset >= startPeriod.begin;
  if (result) {
    requireProperty(after(*result, reference), "an activation time lies after its reference");
    const platform::OffsetPeriod around = zone.periodAt(*result);
    if (*result - days{1} >= around.begin && *result + days{1} < around.end) {
      requireProperty(matches(schedule, wallClock(*result, around)),
                      "an activation time matches the schedule");
    }
    if (steadySinceMonthStart && *result < startPeriod.end) {
      requireProperty(
          !firstMatch(schedule, wallClock(searchStart, startPeriod), wallClock(*result, startPeriod)),
          "no matching second before the activation time is skipped");
    }
    return;
  }
  // The search window ends with the fifth year after the year in which the search starts.
  const local_seconds windowEnd = local_days{(startDate.year() + years{6}) / January / 1};
  if (steadySinceMonthStart &&
      sys_seconds{windowEnd.time_since_epoch()} - startPeriod.offset <= startPeriod.end) {
    requireProperty(!firstMatch(schedule, wallClock(searchStart, startPeriod), windowEnd),
                    "a schedule without an activation time matches nothing in the search window");
  }
}

}  // namespace
}  // namespace tarnwick::schedule

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::schedule;
  using namespace std::chrono;
  using tarnwick::fuzz::requireProperty;
  if (size < 2) return 0;
  const tarnwick::platform::TimeZone& zone = zoneNumbered(data[0]);
  const Model model = data[1] == 's' ? Model::Seconds : Model::Standard;
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const seconds whole{tarnwick::fuzz::wrapInto(
      tarnwick::fuzz::takeInteger(input), kEarliest.time_since_epoch().count(), (kEnd - kEarliest).count())};
  const nanoseconds fraction{tarnwick::fuzz::wrapInto(tarnwick::fuzz::takeInteger(input), 0, 1'000'000'000)};

  auto schedule = parseSchedule(input, model);
  if (!schedule) {
    requireProperty(!schedule.error().text.empty(), "a refusal has a message");
    return 0;
  }
  if (auto* fields = std::get_if<FieldSchedule>(&*schedule)) fields->zone = &zone;

  tarnwick::platform::WallTime reference{whole + fraction};
  for (int i = 0; i < kChainLength; ++i) {
    const std::optional<sys_seconds> result = nextActivation(*schedule, reference);
    if (const auto* delay = std::get_if<ConstantDelaySchedule>(&*schedule)) {
      requireProperty(result == floor<seconds>(reference) + delay->delay,
                      "a delay counts from the whole second");
      requireProperty(after(*result, reference), "an activation time lies after its reference");
    } else {
      checkFieldResult(std::get<FieldSchedule>(*schedule), reference, result);
    }
    if (!result || *result >= kLatestReference) break;
    reference = tarnwick::platform::WallTime{*result};
  }
  return 0;
}
