// Speed of tarnwick-calendar's listing: the date and time writer alone, and a printed activation time end
// to end (search, text, and the line gathered into the output block as the program gathers it).
// bench/calendar.sh times the whole program on a long listing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "calendar/activation_list.h"
#include "platform/zone_database.h"
#include "schedule/schedule.h"
#include "time/time_text.h"

namespace {

using namespace tarnwick;

// Monday 4 March 2024, 10:17:23 UTC: a start that has a daylight-saving change in Berlin within weeks.
constexpr std::chrono::sys_seconds kStart{std::chrono::seconds{1709547443}};

void BM_WriteZonedDateTime(benchmark::State& state) {
  char text[time::kTimeTextCapacity];
  std::chrono::sys_seconds instant = kStart;
  for (auto _ : state) {
    benchmark::DoNotOptimize(time::writeZonedDateTime(text, instant, std::chrono::hours{1}));
    benchmark::ClobberMemory();
    instant += std::chrono::seconds{301};
  }
}
BENCHMARK(BM_WriteZonedDateTime);

void BM_WriteDateTime(benchmark::State& state) {
  char text[time::kTimeTextCapacity];
  std::chrono::local_seconds time{kStart.time_since_epoch()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(time::writeDateTime(text, time));
    benchmark::ClobberMemory();
    time += std::chrono::seconds{301};
  }
}
BENCHMARK(BM_WriteDateTime);

// Lists `state.range(0)` activation times per iteration into a block that is emptied as the program's
// output is; the figure to read is the time per item, one item being one printed line. The schedule and the
// listing use one zone, as they do when the expression names none and the program runs in that zone.
void printedActivations(benchmark::State& state, const std::string& zoneName, const std::string& expression,
                        schedule::Model model) {
  const auto schedule = schedule::parseSchedule("CRON_TZ=" + zoneName + " " + expression, model);
  const time::TimeZone* zone = platform::findIanaZone(zoneName);
  if (!schedule || zone == nullptr) {
    state.SkipWithError("the expression or the zone is not available");
    return;
  }
  const auto count = static_cast<std::uint64_t>(state.range(0));
  std::string block;
  block.reserve(80 * 1024);
  for (auto _ : state) {
    calendar::listActivations(*schedule, platform::WallTime{kStart}, count, *zone,
                              [&block](std::string_view line) {
                                block += line;
                                if (block.size() >= 64 * 1024) block.clear();
                              });
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(printedActivations, every5MinutesUtc, "Etc/UTC", "*/5 * * * *", schedule::Model::Standard)
    ->Arg(10'000);
BENCHMARK_CAPTURE(printedActivations, every5MinutesBerlin, "Europe/Berlin", "*/5 * * * *",
                  schedule::Model::Standard)
    ->Arg(10'000);
BENCHMARK_CAPTURE(printedActivations, weekdays9amBerlin, "Europe/Berlin", "0 9 * * 1-5",
                  schedule::Model::Standard)
    ->Arg(10'000);
BENCHMARK_CAPTURE(printedActivations, everySecondBerlin, "Europe/Berlin", "* * * * * *",
                  schedule::Model::Seconds)
    ->Arg(10'000);

}  // namespace
