#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/zone_database.h"
#include "schedule/schedule.h"
#include "schedule/zone_reader.h"
#include "testing/activation_reference_testing.h"
#include "testing/environment_testing.h"

namespace tarnwick::schedule {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::sys_seconds;
using namespace std::chrono_literals;

// The machine's zone is read once per process, at its first use: fix it before any test can ask for it.
// Only Linux takes it from TZ; Windows reads its own setting, which a test cannot choose.
[[maybe_unused]] const bool kMachineZoneFixed = [] {
  testing::setEnvironmentVariable("TZ", "America/New_York");
  return true;
}();

// "YYYY-MM-DD HH:MM:SS" read as UTC.
sys_seconds utc(const char* text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6) {
    throw std::invalid_argument(text);
  }
  return std::chrono::sys_days{std::chrono::year{year} / month / day} + std::chrono::hours{hour} +
         std::chrono::minutes{minute} + seconds{second};
}

// An instant as the wall clock of a zone shows it, with the offset: "2024-03-10 03:00:00 -0400".
std::string wallClock(const time::TimeZone& zone, sys_seconds instant) {
  ZoneReader reader(zone);
  const WallFields f = reader.fieldsAt(instant);
  const auto offset = reader.periodAt(instant).offset.count();
  const long magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %c%02ld%02ld", f.year, f.month, f.day,
                f.hour, f.minute, f.second, offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
  return text;
}

Schedule parsed(const std::string& expression, Model model) {
  auto schedule = parseSchedule(expression, model);
  if (!schedule) throw std::invalid_argument(expression + ": " + schedule.error().text);
  return *schedule;
}

// Chains up to `count` activations from `from`, each from the previous one, and shows them on the schedule
// zone's clock.
std::vector<std::string> activations(const std::string& expression, platform::WallTime from, int count,
                                     Model model = Model::Standard) {
  const Schedule schedule = parsed(expression, model);
  const auto* fields = std::get_if<FieldSchedule>(&schedule);
  const time::TimeZone& zone = fields != nullptr ? *fields->zone : time::utcZone();
  std::vector<std::string> shown;
  for (int i = 0; i < count; ++i) {
    const auto next = nextActivation(schedule, from);
    if (!next) break;
    shown.push_back(wallClock(zone, *next));
    from = *next;
  }
  return shown;
}

struct Case {
  std::string expression;
  const char* from;  // UTC
  std::vector<std::string> expected;
  Model model = Model::Standard;
};

void expectActivations(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression + " from " + c.from);
    const int count = c.expected.empty() ? 1 : static_cast<int>(c.expected.size());
    EXPECT_EQ(activations(c.expression, utc(c.from), count, c.model), c.expected);
  }
}

TEST(NextActivation, DayRuleAndStarFlags) {
  // 1 January 2024 was a Monday.
  expectActivations({
      {"TZ=UTC 0 0 1 * 1",
       "2024-01-01 00:00:00",
       {"2024-01-08 00:00:00 +0000", "2024-01-15 00:00:00 +0000", "2024-01-22 00:00:00 +0000",
        "2024-01-29 00:00:00 +0000", "2024-02-01 00:00:00 +0000", "2024-02-05 00:00:00 +0000"}},
      {"TZ=UTC 0 0 * * 1",
       "2024-01-25 00:00:00",
       {"2024-01-29 00:00:00 +0000", "2024-02-05 00:00:00 +0000", "2024-02-12 00:00:00 +0000"}},
      {"TZ=UTC 0 0 ? * 1",
       "2024-01-25 00:00:00",
       {"2024-01-29 00:00:00 +0000", "2024-02-05 00:00:00 +0000", "2024-02-12 00:00:00 +0000"}},
      {"TZ=UTC 0 0 1-31 * 1",
       "2024-01-30 12:00:00",
       {"2024-01-31 00:00:00 +0000", "2024-02-01 00:00:00 +0000", "2024-02-02 00:00:00 +0000"}},
      {"TZ=UTC 0 0 1 * *", "2024-01-01 00:00:00", {"2024-02-01 00:00:00 +0000", "2024-03-01 00:00:00 +0000"}},
      {"TZ=UTC 0 0 31 * 1-5",
       "2024-03-28 12:00:00",
       {"2024-03-29 00:00:00 +0000", "2024-03-31 00:00:00 +0000", "2024-04-01 00:00:00 +0000"}},
      {"TZ=UTC @weekly", "2024-01-01 00:00:00", {"2024-01-07 00:00:00 +0000", "2024-01-14 00:00:00 +0000"}},
      {"TZ=UTC @yearly", "2024-01-01 00:00:00", {"2025-01-01 00:00:00 +0000", "2026-01-01 00:00:00 +0000"}},
      {"TZ=UTC @monthly", "2024-01-31 23:59:59", {"2024-02-01 00:00:00 +0000", "2024-03-01 00:00:00 +0000"}},
  });
}

TEST(NextActivation, StrictlyAfterTheReferenceSecond) {
  expectActivations({
      {"TZ=UTC * * * * * *",
       "2024-03-04 10:00:00",
       {"2024-03-04 10:00:01 +0000", "2024-03-04 10:00:02 +0000"},
       Model::Seconds},
      {"TZ=UTC 30 8 * * *", "2024-03-04 08:30:00", {"2024-03-05 08:30:00 +0000"}},
      {"TZ=UTC 0 30 8 * * *",
       "2024-03-04 08:29:59",
       {"2024-03-04 08:30:00 +0000", "2024-03-05 08:30:00 +0000"},
       Model::Seconds},
      {"TZ=UTC */10 * * * * *",
       "2024-12-31 23:59:55",
       {"2025-01-01 00:00:00 +0000", "2025-01-01 00:00:10 +0000"},
       Model::Seconds},
      {"TZ=UTC 15,45 */2 * jan-jun mon-fri",
       "2024-06-28 22:50:00",
       {"2025-01-01 00:15:00 +0000", "2025-01-01 00:45:00 +0000", "2025-01-01 02:15:00 +0000"}},
      {"TZ=UTC 0 0 * * *", "1969-12-31 12:00:00", {"1970-01-01 00:00:00 +0000", "1970-01-02 00:00:00 +0000"}},
  });
  // A fraction of a second in the reference: the search starts at the next whole second.
  const Schedule everySecond = parsed("TZ=UTC * * * * * *", Model::Seconds);
  EXPECT_EQ(nextActivation(everySecond, utc("2024-03-04 10:00:00") + 300ms), utc("2024-03-04 10:00:01"));
  EXPECT_EQ(nextActivation(everySecond, utc("1970-01-01 00:00:00") - 300ms), utc("1970-01-01 00:00:00"));
  EXPECT_EQ(nextActivation(parsed("TZ=UTC 0 * * * * *", Model::Seconds), utc("2024-03-04 10:00:00") + 300ms),
            utc("2024-03-04 10:01:00"));
}

TEST(NextActivation, ConstantDelayCountsFromTheReferenceWholeSecond) {
  const struct {
    const char* expression;
    milliseconds fraction;
    const char* expected;
  } cases[] = {
      {"@every 1m", 700ms, "2024-03-04 10:01:00"},
      {"@every 90s", 999ms, "2024-03-04 10:01:30"},
      {"@every 500ms", 0ms, "2024-03-04 10:00:01"},
      {"TZ=Europe/Berlin @every 24h", 1ms, "2024-03-05 10:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(nextActivation(parsed(c.expression, Model::Standard), utc("2024-03-04 10:00:00") + c.fraction),
              utc(c.expected));
  }
  // Whole seconds count down from a reference before 1970 as well.
  EXPECT_EQ(nextActivation(parsed("@every 1s", Model::Standard), utc("1970-01-01 00:00:00") - 300ms),
            utc("1970-01-01 00:00:00"));
}

// On the epoch's multiples a delay gives the same activations from any reference: the next multiple of the
// delay since 1970.
TEST(NextActivation, ConstantDelayOnTheEpochsMultiples) {
  const auto onMultiples = [](const char* expression) {
    Schedule schedule = parsed(expression, Model::Seconds);
    std::get<ConstantDelaySchedule>(schedule).onEpochMultiples = true;
    return schedule;
  };
  const struct {
    const char* expression;
    platform::WallTime reference;
    const char* expected;
  } cases[] = {
      {"@every 3s", utc("2024-03-04 10:00:00") + 700ms, "2024-03-04 10:00:03"},
      {"@every 3s", utc("2024-03-04 10:00:01") + 999ms, "2024-03-04 10:00:03"},
      {"@every 3s", utc("2024-03-04 10:00:03"), "2024-03-04 10:00:06"},
      {"@every 7s", utc("2024-03-04 10:00:00"), "2024-03-04 10:00:05"},  // 1709546405 = 7 * 244220915
      {"@every 1h", utc("2024-03-04 10:59:59"), "2024-03-04 11:00:00"},
      {"@every 7s", utc("1970-01-01 00:00:00") - 300ms, "1970-01-01 00:00:00"},
      {"@every 7s", utc("1970-01-01 00:00:00") - 8s, "1969-12-31 23:59:53"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(nextActivation(onMultiples(c.expression), c.reference), utc(c.expected));
  }
}

TEST(NextActivation, FiveYearWindow) {
  expectActivations({
      {"TZ=UTC 0 0 29 2 *",
       "2024-03-01 00:00:00",
       {"2028-02-29 00:00:00 +0000", "2032-02-29 00:00:00 +0000", "2036-02-29 00:00:00 +0000"}},
      {"TZ=UTC 0 0 29 2 *",
       "2024-02-28 23:59:59",
       {"2024-02-29 00:00:00 +0000", "2028-02-29 00:00:00 +0000"}},
      // 2100 is no leap year: from 2096 the next 29 February (2104) lies past the window...
      {"TZ=UTC 0 0 29 2 *", "2096-03-01 00:00:00", {}},
      // ... but from 2099 the window reaches it: the limit year itself is searched.
      {"TZ=UTC 0 0 29 2 *", "2099-01-01 00:00:00", {"2104-02-29 00:00:00 +0000"}},
      {"TZ=UTC 0 0 30 2 *", "2024-01-01 00:00:00", {}},
      {"TZ=UTC 0 0 31 4 *", "2024-01-01 00:00:00", {}},
      {"TZ=UTC ,, * * * *", "2024-01-01 00:00:00", {}},
      {"TZ=UTC 0 0 * , *", "2024-01-01 00:00:00", {}},
      {"CRON_TZ=Europe/Berlin 0 0 30 2 *", "2024-01-01 00:00:00", {}},
  });
}

// Daylight saving: a time in a skipped hour does not fire that day, a time in a repeated hour fires in both
// passes, and every other time fires once.
TEST(NextActivation, DaylightSavingGapsAndRepeats) {
  expectActivations({
      {"CRON_TZ=America/New_York 30 2 * * *",
       "2024-03-09 00:00:00",
       {"2024-03-09 02:30:00 -0500", "2024-03-11 02:30:00 -0400"}},
      {"CRON_TZ=America/New_York 30 1 * * *",
       "2024-11-02 12:00:00",
       {"2024-11-03 01:30:00 -0400", "2024-11-03 01:30:00 -0500", "2024-11-04 01:30:00 -0500"}},
      {"CRON_TZ=America/New_York 0 * * * *",
       "2024-03-10 06:30:00",
       {"2024-03-10 03:00:00 -0400", "2024-03-10 04:00:00 -0400"}},
      {"CRON_TZ=America/New_York 0 0 * * *",
       "2024-11-02 12:00:00",
       {"2024-11-03 00:00:00 -0400", "2024-11-04 00:00:00 -0500"}},
      {"CRON_TZ=Europe/Berlin 30 2 * * *",
       "2024-03-30 00:00:00",
       {"2024-03-30 02:30:00 +0100", "2024-04-01 02:30:00 +0200"}},
      {"CRON_TZ=Europe/Berlin 30 2 * * *",
       "2024-10-26 12:00:00",
       {"2024-10-27 02:30:00 +0200", "2024-10-27 02:30:00 +0100", "2024-10-28 02:30:00 +0100"}},
      {"CRON_TZ=Europe/Berlin 0 * * * *",
       "2024-03-30 23:30:00",
       {"2024-03-31 01:00:00 +0100", "2024-03-31 03:00:00 +0200", "2024-03-31 04:00:00 +0200"}},
      {"CRON_TZ=Europe/Berlin 0 * * * *",
       "2024-10-26 23:30:00",
       {"2024-10-27 02:00:00 +0200", "2024-10-27 02:00:00 +0100", "2024-10-27 03:00:00 +0100"}},
      {"CRON_TZ=Europe/Berlin 0 9 * * 1-5",
       "2024-03-29 12:00:00",
       {"2024-04-01 09:00:00 +0200", "2024-04-02 09:00:00 +0200"}},
      // A 30-minute change. On the day the clocks go back from 02:00 to 01:30, 01:30 to 02:00 comes twice
      // and 02:00 once, after the repeat.
      {"CRON_TZ=Australia/Lord_Howe 0 2 * * *",
       "2024-04-05 00:00:00",
       {"2024-04-06 02:00:00 +1100", "2024-04-07 02:00:00 +1030", "2024-04-08 02:00:00 +1030"}},
      {"CRON_TZ=Australia/Lord_Howe 30 1 * * *",
       "2024-04-05 00:00:00",
       {"2024-04-06 01:30:00 +1100", "2024-04-07 01:30:00 +1100", "2024-04-07 01:30:00 +1030",
        "2024-04-08 01:30:00 +1030"}},
      {"CRON_TZ=Australia/Lord_Howe 15 2 * * *",
       "2024-10-04 00:00:00",
       {"2024-10-05 02:15:00 +1030", "2024-10-07 02:15:00 +1100"}},
      {"CRON_TZ=Australia/Lord_Howe 45 2 * * *",
       "2024-10-04 00:00:00",
       {"2024-10-05 02:45:00 +1030", "2024-10-06 02:45:00 +1100", "2024-10-07 02:45:00 +1100"}},
      // On the day the clocks go forward from 02:00 to 02:30, hour 2 still has 02:53 but no 02:00, and
      // nothing of hour 2 matches a schedule for hour 1.
      {"CRON_TZ=Australia/Lord_Howe 0,53 1 * * *",
       "2024-10-05 15:00:00",
       {"2024-10-06 01:53:00 +1030", "2024-10-07 01:00:00 +1100", "2024-10-07 01:53:00 +1100",
        "2024-10-08 01:00:00 +1100"}},
      // Clocks that change at midnight: the day without a midnight is passed over.
      {"CRON_TZ=America/Havana 0 0 * * *",
       "2024-03-09 12:00:00",
       {"2024-03-11 00:00:00 -0400", "2024-03-12 00:00:00 -0400"}},
      {"CRON_TZ=America/Havana 0 0 10 3 *", "2024-03-01 00:00:00", {"2025-03-10 00:00:00 -0400"}},
      {"CRON_TZ=Asia/Beirut 0 0 * * 0",
       "2024-03-25 00:00:00",
       {"2024-04-07 00:00:00 +0300", "2024-04-14 00:00:00 +0300"}},
  });
}

// Samoa skipped Friday 30 December 2011 when it moved across the date line. Stepping a day from the 29th
// must still move on (the day that is not there would otherwise send it back to the 29th for ever).
TEST(NextActivation, ZoneThatSkipsAWholeDay) {
  expectActivations({
      {"CRON_TZ=Pacific/Apia 0 12 31 12 *", "2011-12-27 00:00:00", {"2011-12-31 12:00:00 +1400"}},
      {"CRON_TZ=Pacific/Apia 0 0 * * 6",
       "2011-12-27 00:00:00",
       {"2011-12-31 00:00:00 +1400", "2012-01-07 00:00:00 +1400"}},
      {"CRON_TZ=Pacific/Apia 0 0 30 * *", "2011-12-27 00:00:00", {"2012-01-30 00:00:00 +1400"}},
      {"CRON_TZ=Pacific/Apia 0 * * * *",
       "2011-12-30 08:30:00",
       {"2011-12-29 23:00:00 -1000", "2011-12-31 00:00:00 +1400"}},
  });
}

// Without a prefix, and with "Local", a schedule gives what the same schedule gives with the machine's zone
// named (on Linux New York, fixed above: the references cross its changes of offset).
TEST(NextActivation, ExpressionsWithoutZoneUseTheMachineZone) {
  const std::string machineZone(platform::localZone().name());
  ASSERT_NE(platform::findIanaZone(machineZone), nullptr) << machineZone;
  for (const std::string fields : {"30 2 * * *", "30 1 * * *", "@daily"}) {
    for (const std::string& expression : {fields, "TZ=Local " + fields}) {
      for (const char* from : {"2024-03-09 00:00:00", "2024-11-02 12:00:00", "2024-07-01 03:59:59"}) {
        EXPECT_EQ(activations(expression, utc(from), 3),
                  activations("CRON_TZ=" + machineZone + " " + fields, utc(from), 3))
            << expression << " " << from;
      }
    }
  }
}

TEST(NextActivation, ReferencesAtTheEndsOfTheClockRange) {
  for (const char* expression :
       {"TZ=UTC 0 0 29 2 *", "CRON_TZ=Europe/Berlin 30 2 * * *", "* * * * *", "@every 1h"}) {
    SCOPED_TRACE(expression);
    const Schedule schedule = parsed(expression, Model::Standard);
    const auto early = nextActivation(schedule, platform::WallTime::min());
    ASSERT_TRUE(early.has_value());
    EXPECT_GT(*early, platform::WallTime::min());
    const auto late = nextActivation(schedule, platform::WallTime::max());
    if (late) {
      EXPECT_GT(*late, std::chrono::floor<seconds>(platform::WallTime::max()));
    }
  }
}

// A search that keeps its zone reader from one search to the next must find what a fresh search finds:
// along chains that cross offset changes, and when the reference jumps back before what it has read.
TEST(ActivationSearchTest, AgreesWithFreshSearchesAlongChainsAndJumpsBack) {
  const std::vector<std::pair<std::string, Model>> expressions = {
      {"CRON_TZ=Europe/Berlin 30 2 * * *", Model::Standard},
      {"CRON_TZ=America/St_Johns 0 0,23 * * *", Model::Standard},
      {"CRON_TZ=Australia/Lord_Howe 15,45 1-3 * * 0", Model::Standard},
      {"CRON_TZ=Pacific/Apia 0 0 * * *", Model::Standard},
      {"CRON_TZ=Europe/Berlin 0 0 29 2 *", Model::Standard},
      {"CRON_TZ=America/New_York 59 59 1 * * *", Model::Seconds},
      {"@every 7h", Model::Standard},
  };
  for (const auto& [expression, model] : expressions) {
    SCOPED_TRACE(expression);
    const Schedule schedule = parsed(expression, model);
    ActivationSearch search(schedule);
    platform::WallTime from = utc("2011-01-01 00:00:00");
    for (int i = 0; i < 600; ++i) {
      // Every fiftieth search starts again three years before the last time found.
      if (i % 50 == 49) from -= std::chrono::years{3};
      const auto next = search.next(from);
      ASSERT_EQ(next, nextActivation(schedule, from)) << from.time_since_epoch().count() << " ns";
      if (!next) break;
      from = *next;
    }
  }
}

// Searches share the zones (and their period tables) across threads, as the scheduler and concurrent
// registrations do; every thread must see the results a lone search sees.
TEST(NextActivation, ConcurrentSearchesAgree) {
  const std::vector<std::string> expressions = {
      "CRON_TZ=Europe/Berlin 30 2 * * *", "CRON_TZ=America/New_York 0 */7 * * *",
      "CRON_TZ=Australia/Lord_Howe 15,45 1-3 * * 0", "CRON_TZ=Europe/Berlin 0 0 29 2 *"};
  const auto chain = [&](const std::string& expression) {
    const Schedule schedule = parsed(expression, Model::Standard);
    std::vector<sys_seconds> results;
    platform::WallTime from = utc("2020-01-01 00:00:00");
    for (int i = 0; i < 400; ++i) {
      const auto next = nextActivation(schedule, from);
      if (!next) break;
      results.push_back(*next);
      from = *next;
    }
    return results;
  };
  std::vector<std::vector<sys_seconds>> alone;
  for (const std::string& expression : expressions) alone.push_back(chain(expression));

  std::vector<std::vector<std::vector<sys_seconds>>> together(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < together.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        for (const std::string& expression : expressions) together[t].push_back(chain(expression));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& results : together) {
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], alone[i % expressions.size()]);
  }
}

// The stepwise walk that the search replaced: months, days, hours, minutes and seconds, each stepped on
// the zone's clock and normalised after every step. Where a zone's clock changes by whole hours away from
// midnight it finds the earliest matching second, and there the search must give what it gave, to the
// second; elsewhere its normalisations skip real times, which the search does not.
std::optional<sys_seconds> stepByStep(const FieldSchedule& s, platform::WallTime reference) {
  ZoneReader zone(*s.zone);
  sys_seconds t = std::chrono::floor<seconds>(reference) + 1s;
  WallFields f = zone.fieldsAt(t);
  const auto moveTo = [&](sys_seconds instant) {
    t = instant;
    f = zone.fieldsAt(t);
  };
  const auto dayMatches = [&] {
    const bool byDay = s.daysOfMonth.test(f.day);
    const bool byWeekday = s.daysOfWeek.test(f.weekday);
    return (s.dayOfMonthStar || s.dayOfWeekStar) ? byDay && byWeekday : byDay || byWeekday;
  };
  bool moved = false;
  const int limitYear = f.year + 5;
  for (;;) {
    if (f.year > limitYear) return std::nullopt;
    bool wrapped = false;
    while (!wrapped && !s.months.test(f.month)) {
      if (!moved) {
        moved = true;
        moveTo(zone.locate(f.year, f.month, 1, 0, 0, 0).instant);
      }
      moveTo(zone.locate(f.year, f.month + 1, f.day, f.hour, f.minute, f.second).instant);
      wrapped = f.month == 1;
    }
    while (!wrapped && !dayMatches()) {
      if (!moved) {
        moved = true;
        moveTo(zone.locate(f.year, f.month, f.day, 0, 0, 0).instant);
      }
      const sys_seconds before = t;
      const int monthBefore = f.month;
      moveTo(zone.locate(f.year, f.month, f.day + 1, f.hour, f.minute, f.second).instant);
      if (t <= before) moveTo(before + 24h);
      if (f.hour != 0) moveTo(t + std::chrono::hours{f.hour > 12 ? 24 - f.hour : -f.hour});
      wrapped = f.day == 1 || f.month != monthBefore;
    }
    while (!wrapped && !s.hours.test(f.hour)) {
      if (!moved) {
        moved = true;
        moveTo(zone.locate(f.year, f.month, f.day, f.hour, 0, 0).instant);
      }
      const int dayBefore = f.day;
      moveTo(t + 1h);
      wrapped = f.hour == 0 || f.day != dayBefore;
    }
    while (!wrapped && !s.minutes.test(f.minute)) {
      if (!moved) {
        moved = true;
        moveTo(t - seconds{f.second});
      }
      moveTo(t + 1min);
      wrapped = f.minute == 0;
    }
    while (!wrapped && !s.seconds.test(f.second)) {
      moved = true;
      moveTo(t + 1s);
      wrapped = f.second == 0;
    }
    if (!wrapped) return t;
  }
}

std::string randomField(std::mt19937_64& random, int lowest, int highest) {
  const auto value = [&] {
    return std::to_string(lowest + static_cast<int>(random() % (highest - lowest + 1)));
  };
  switch (random() % 7) {
    case 0:
    case 1:
      return "*";
    case 2:
      return value();
    case 3: {
      const std::string a = value(), b = value();
      return std::stoi(a) <= std::stoi(b) ? a + "-" + b : b + "-" + a;
    }
    case 4:
      return "*/" + std::to_string(2 + random() % 12);
    case 5:
      return value() + "," + value() + "," + value();
    default:
      return value() + "/" + std::to_string(1 + random() % 20);
  }
}

using ExpectedSearch = std::function<std::optional<sys_seconds>(const FieldSchedule&, platform::WallTime)>;

// Random schedules in the seconds model, in the given zones, from random references between `earliest` and
// `latest` (half of them within two days of an offset change), each search chained three times from its
// result: the search must find what `expected` finds.
void expectRandomSearches(const std::vector<const char*>& zoneNames, const char* earliest, const char* latest,
                          std::uint64_t seed, const ExpectedSearch& expected) {
  std::mt19937_64 random(seed);
  const sys_seconds first = utc(earliest);
  const sys_seconds last = utc(latest);
  for (int round = 0; round < 6000; ++round) {
    const char* zoneName = zoneNames[random() % zoneNames.size()];
    const std::string expression = std::string("CRON_TZ=") + zoneName + " " + randomField(random, 0, 59) +
                                   " " + randomField(random, 0, 59) + " " + randomField(random, 0, 23) + " " +
                                   randomField(random, 1, 31) + " " + randomField(random, 1, 12) + " " +
                                   randomField(random, 0, 6);
    const Schedule schedule = parsed(expression, Model::Seconds);
    const FieldSchedule& fields = std::get<FieldSchedule>(schedule);

    sys_seconds reference = first + seconds{static_cast<std::int64_t>(random() % (last - first).count())};
    if (round % 2 == 0) {
      const sys_seconds change = fields.zone->periodAt(reference).end;
      if (change < last)
        reference = change - seconds{static_cast<std::int64_t>(random() % (4 * 86400)) - 2 * 86400};
    }
    platform::WallTime from = reference + milliseconds{random() % 1000};
    for (int chained = 0; chained < 3; ++chained) {
      const auto actual = nextActivation(schedule, from);
      ASSERT_EQ(actual, expected(fields, from))
          << expression << " from " << from.time_since_epoch().count() << " ns";
      if (!actual) break;
      from = *actual;
    }
  }
}

// The zones of most users: offsets that change by a whole hour, in the small hours and never at midnight.
TEST(NextActivation, GivesWhatTheStepwiseWalkGaveInZonesThatChangeByWholeHoursAwayFromMidnight) {
  expectRandomSearches(
      {"UTC", "America/New_York", "America/Chicago", "America/Los_Angeles", "Europe/Berlin", "Europe/London",
       "Europe/Paris", "Australia/Sydney", "Pacific/Auckland", "Asia/Tokyo", "Asia/Shanghai"},
      "1997-01-01 00:00:00", "2037-01-01 00:00:00", 11, stepByStep);
}

// Zones with changes of every kind: an hour, half an hour, at midnight, across the date line, and the local
// mean times before standard time.
TEST(NextActivation, MatchesItsDefinitionAcrossZonesAndOffsetChanges) {
  expectRandomSearches({"UTC",
                        "America/New_York",
                        "Europe/Berlin",
                        "Australia/Lord_Howe",
                        "Asia/Beirut",
                        "America/Havana",
                        "America/Santiago",
                        "Asia/Kathmandu",
                        "Pacific/Chatham",
                        "Europe/Dublin",
                        "Africa/Casablanca",
                        "America/St_Johns",
                        "Europe/Moscow",
                        "Pacific/Apia",
                        "Antarctica/Troll",
                        "Pacific/Kwajalein",
                        "Pacific/Kiritimati",
                        "Asia/Manila",
                        "Asia/Damascus",
                        "Asia/Amman",
                        "America/Asuncion",
                        "Africa/Cairo",
                        "America/Sao_Paulo",
                        "Asia/Tehran",
                        "America/Juneau"},
                       "1700-01-01 00:00:00", "2045-01-01 00:00:00", 7,
                       [](const FieldSchedule& fields, platform::WallTime from) {
                         return testing::earliestMatchAfter(fields, from);
                       });
}

// Where a zone's clock changes at midnight or by half an hour, no real time is skipped: each of these was
// once passed over for up to a year. References are the zone's own wall-clock time.
TEST(NextActivation, SkipsNoRealTimeWhereClocksChangeAtMidnightOrByHalfAnHour) {
  const struct {
    const char* zone;
    const char* from;  // UTC
    const char* expression;
    const char* expected;
  } cases[] = {
      // From 2000-04-11 00:00 +0300.
      {"Asia/Damascus", "2000-04-10 21:00:00", "0 0 1 5 *", "2000-05-01 00:00:00 +0300"},
      // From 2016-04-11 00:00 +0300.
      {"Asia/Amman", "2016-04-10 21:00:00", "0 0 1 5 *", "2016-05-01 00:00:00 +0300"},
      // The clocks went forward at midnight on 31 March 2017: 01:00 came right after 23:59:59.
      {"Asia/Amman", "2016-03-31 00:00:00", "0 1 31 3 *", "2017-03-31 01:00:00 +0300"},
      // From 2012-03-15 00:00 -0500.
      {"America/Havana", "2012-03-15 05:00:00", "0 12 15 4 *", "2012-04-15 12:00:00 -0400"},
      // From 1990-09-11 00:00 -0400; 1 October began at 01:00.
      {"America/Asuncion", "1990-09-11 04:00:00", "0 * * 10 *", "1990-10-01 01:00:00 -0300"},
      // From 2014-08-15 00:00 +0300.
      {"Africa/Cairo", "2014-08-14 21:00:00", "0 0 1 9 *", "2014-09-01 00:00:00 +0300"},
      // From 2015-04-05 01:30 +1100, half an hour before the clocks went back to 01:30.
      {"Australia/Lord_Howe", "2015-04-04 14:30:00", "15 2 * * *", "2015-04-05 02:15:00 +1030"},
      // From 2015-10-04 01:30 +1030, half an hour before the clocks went forward to 02:30.
      {"Australia/Lord_Howe", "2015-10-03 15:00:00", "30 1 * * *", "2015-10-05 01:30:00 +1100"},
  };
  for (const auto& c : cases) {
    expectActivations({{std::string("CRON_TZ=") + c.zone + " " + c.expression, c.from, {c.expected}}});
  }
}

// Around every change of offset from 1970 to 2037 in every zone, schedules that name the change's wall
// time before and after it, its day, its month and their neighbours, searched from just before, inside and
// just after the change and from the start of its month, in both models, and once more from each result,
// give what the definition gives. Zones whose periods are the same over the years searched (other names
// of one zone) are searched once.
TEST(NextActivation, MatchesItsDefinitionAroundEveryOffsetChangeOfEveryZone) {
  const sys_seconds earliest = utc("1970-01-01 00:00:00");
  const sys_seconds latest = utc("2038-01-01 00:00:00");
  const std::vector<std::string> names = platform::ianaZoneNames();
  ASSERT_GT(names.size(), 300u);

  std::set<std::vector<std::pair<std::int64_t, std::int64_t>>> zonesSeen;
  int changes = 0;
  int searches = 0;
  for (const std::string& name : names) {
    const time::TimeZone* zone = platform::findIanaZone(name);
    ASSERT_NE(zone, nullptr) << name;
    // What the searches can see: the periods from six years before the first change to six after the last.
    const std::vector<time::OffsetPeriod> periods =
        testing::periodsBetween(*zone, earliest - std::chrono::years{6}, latest + std::chrono::years{6});
    std::vector<std::pair<std::int64_t, std::int64_t>> signature;
    for (const time::OffsetPeriod& period : periods) {
      signature.emplace_back(period.begin.time_since_epoch().count(), period.offset.count());
    }
    if (!zonesSeen.insert(signature).second) continue;

    for (std::size_t i = 1; i < periods.size(); ++i) {
      const sys_seconds change = periods[i].begin;
      if (change < earliest || change >= latest) continue;
      const seconds before = periods[i - 1].offset;
      const seconds after = periods[i].offset;
      if (before == after) continue;
      ++changes;
      ZoneReader reader(*zone);
      const WallFields wallBefore = reader.fieldsAt(change - 1s);
      const WallFields wallAfter = reader.fieldsAt(change);
      const seconds jump = after > before ? after - before : before - after;
      const std::string day = std::to_string(wallBefore.day);
      const std::string month = std::to_string(wallBefore.month);
      const std::string hourBefore = std::to_string(wallBefore.hour);
      const std::string hourAfter = std::to_string(wallAfter.hour);
      const std::vector<std::pair<std::string, Model>> schedules = {
          {std::to_string(wallAfter.minute) + " " + hourAfter + " " + std::to_string(wallAfter.day) + " " +
               std::to_string(wallAfter.month) + " *",
           Model::Standard},
          {"0 0 " + day + " " + month + " *", Model::Standard},
          {"0 0 " + std::to_string(wallAfter.day) + " * *", Model::Standard},
          {"0 0 1 " + month + " *", Model::Standard},
          {"0 0 1 " + std::to_string(wallBefore.month % 12 + 1) + " *", Model::Standard},
          {"0 " + hourBefore + " * " + month + " *", Model::Standard},
          {"0 " + std::to_string((wallBefore.hour + 1) % 24) + " * * *", Model::Standard},
          {"30 " + std::to_string((wallBefore.hour + 23) % 24) + "," + hourAfter + " * * *", Model::Standard},
          {"0 * * * " + std::to_string(wallBefore.weekday), Model::Standard},
          {"59 59 " + hourBefore + " * * *", Model::Seconds},
          {"* * " + hourAfter + " " + std::to_string(wallAfter.day) + " " + std::to_string(wallAfter.month) +
               " *",
           Model::Seconds},
      };
      const sys_seconds monthStart =
          sys_seconds{std::chrono::sys_days{std::chrono::year{static_cast<int>(wallBefore.year)} /
                                            static_cast<unsigned>(wallBefore.month) / 1}} -
          before;
      const std::vector<sys_seconds> references = {change - 2h, change - 1s, change + jump / 2, change + 2h,
                                                   monthStart - 1s};
      for (const auto& [fields, model] : schedules) {
        const std::string expression = "CRON_TZ=" + name + " " + fields;
        const Schedule schedule = parsed(expression, model);
        for (const sys_seconds reference : references) {
          platform::WallTime from = reference;
          for (int chained = 0; chained < 2; ++chained) {
            const auto actual = nextActivation(schedule, from);
            ++searches;
            ASSERT_EQ(actual, testing::earliestMatchAfter(std::get<FieldSchedule>(schedule), from))
                << expression << " from " << wallClock(*zone, std::chrono::floor<seconds>(from));
            if (!actual) break;
            from = *actual;
          }
        }
      }
    }
  }
  EXPECT_GT(changes, 10000);
  std::printf("%d offset changes in %zu distinct zones, %d searches\n", changes, zonesSeen.size(), searches);
}

}  // namespace
}  // namespace tarnwick::schedule
