// The expression parser and the activation search on any expression, in both models, from any instant
// of the years 1900 to 2199, in zones with offset changes of every kind (none, an hour, half an hour, at
// midnight, a skipped calendar day). Input: a digit choosing the zone, 's' for the seconds model (anything
// else: standard), the reference as Unix seconds and '|', its nanoseconds and '|', then the expression.
//
// A refusal has a message. For an accepted expression a few activation times are chained, each searched
// from the one before, and each one
//   - lies after its reference;
//   - shows wall-clock fields that the schedule matches;
//   - is the earliest such second: the search by the definition, wall time by wall time over the next
//     400 days, finds this one or, when it lies further on or there is none, nothing at all.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_support.h"
#include "schedule/schedule.h"
#include "schedule/zone_lookup.h"
#include "testing/activation_reference_testing.h"

namespace tarnwick::schedule {
namespace {

using namespace std::chrono;
using fuzz::requireProperty;

constexpr std::array<std::string_view, 10> kZoneNames = {
    "UTC",          "Europe/Berlin",  "America/New_York", "Australia/Lord_Howe", "Asia/Amman",
    "Pacific/Apia", "America/Havana", "Asia/Damascus",    "America/Asuncion",    "Africa/Cairo",
};

constexpr sys_seconds kEarliest = sys_days{year{1900} / January / 1};
constexpr sys_seconds kEnd = sys_days{year{2200} / January / 1};
// Activation times stay far enough inside a nanosecond wall time to be used as the next reference.
constexpr sys_seconds kLatestReference = sys_days{year{2250} / January / 1};
constexpr int kChainLength = 4;
// How far past each reference the definition is checked second by second.
constexpr seconds kCheckedSpan = days{400};

const time::TimeZone& zoneNumbered(unsigned char selector) {
  static const std::array<const time::TimeZone*, kZoneNames.size()> zones = [] {
    std::array<const time::TimeZone*, kZoneNames.size()> found{};
    for (std::size_t i = 0; i < kZoneNames.size(); ++i) {
      const auto zone = lookupZone(kZoneNames[i]);
      requireProperty(zone.has_value(), "the zones of the fuzz target are installed");
      found[i] = *zone;
    }
    return found;
  }();
  return *zones[static_cast<unsigned char>(selector - '0') % zones.size()];
}

// Compared on the scale of seconds: an activation time can lie beyond the range of a nanosecond wall time.
bool after(sys_seconds instant, platform::WallTime reference) { return instant > floor<seconds>(reference); }

void checkFieldResult(const FieldSchedule& schedule, platform::WallTime reference,
                      std::optional<sys_seconds> result) {
  const sys_seconds checkedUntil = floor<seconds>(reference) + kCheckedSpan;
  if (result) {
    requireProperty(after(*result, reference), "an activation time lies after its reference");
    requireProperty(testing::matchesAt(schedule, *result), "an activation time matches the schedule");
  }
  const std::optional<sys_seconds> expected = result && *result < checkedUntil ? result : std::nullopt;
  requireProperty(testing::earliestMatchAfter(schedule, reference, checkedUntil) == expected,
                  "an activation time is the earliest matching second after its reference");
}

}  // namespace
}  // namespace tarnwick::schedule

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::schedule;
  using namespace std::chrono;
  using tarnwick::fuzz::requireProperty;
  if (size < 2) return 0;
  const tarnwick::time::TimeZone& zone = zoneNumbered(data[0]);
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
