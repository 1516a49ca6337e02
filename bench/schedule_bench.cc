// Speed of the expression parser and of the activation search, chained as the scheduler uses it: each
// search starts from the previous result.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "schedule/schedule.h"

namespace {

using tarnwick::schedule::Model;
using tarnwick::schedule::nextActivation;
using tarnwick::schedule::parseSchedule;
using tarnwick::schedule::Schedule;

// Monday 4 March 2024, 10:17:23 UTC: a start that has a daylight-saving change in Berlin within weeks.
constexpr std::chrono::sys_seconds kStart{std::chrono::seconds{1709547443}};

void chainedActivations(benchmark::State& state, const std::string& expression, Model model) {
  const auto schedule = parseSchedule(expression, model);
  if (!schedule) {
    state.SkipWithError(schedule.error().text.c_str());
    return;
  }
  tarnwick::platform::WallTime from = kStart;
  for (auto _ : state) {
    const auto next = nextActivation(*schedule, from);
    // Start over when a schedule runs out (it never does for these) or runs far ahead.
    from = (next && *next < kStart + std::chrono::years{200}) ? *next : kStart;
    benchmark::DoNotOptimize(from);
  }
}

BENCHMARK_CAPTURE(chainedActivations, every5Minutes, "CRON_TZ=Europe/Berlin */5 * * * *", Model::Standard);
BENCHMARK_CAPTURE(chainedActivations, weekdays9am, "CRON_TZ=Europe/Berlin 0 9 * * 1-5", Model::Standard);
BENCHMARK_CAPTURE(chainedActivations, monthly0230, "CRON_TZ=Europe/Berlin 30 2 1 * *", Model::Standard);
BENCHMARK_CAPTURE(chainedActivations, listsAndNames, "CRON_TZ=Europe/Berlin 15,45 */2 * jan-jun mon-fri",
                  Model::Standard);
BENCHMARK_CAPTURE(chainedActivations, every10Seconds, "CRON_TZ=Europe/Berlin */10 * * * * *", Model::Seconds);
BENCHMARK_CAPTURE(chainedActivations, leapDay, "CRON_TZ=Europe/Berlin 0 0 29 2 *", Model::Standard);
BENCHMARK_CAPTURE(chainedActivations, localZoneEvery5Minutes, "*/5 * * * *", Model::Standard);

void parseFiveFields(benchmark::State& state, const std::string& expression) {
  for (auto _ : state) {
    auto schedule = parseSchedule(expression, Model::Standard);
    benchmark::DoNotOptimize(schedule);
  }
}

BENCHMARK_CAPTURE(parseFiveFields, weekdays, "0 9 * * 1-5");
BENCHMARK_CAPTURE(parseFiveFields, listsAndNames, "15,45 */2 1-15,20 jan-jun mon-fri");
BENCHMARK_CAPTURE(parseFiveFields, withZone, "CRON_TZ=Europe/Berlin 15,45 */2 * jan-jun mon-fri");

}  // namespace
