#include <date/tz.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/zone_database.h"
#include "platform/zone_source.h"
#include "testing/environment_testing.h"
#include "testing/file_system_testing.h"
#include "time/time_zone.h"

namespace tarnwick::platform {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

const std::filesystem::path kZoneDirectory = "/usr/share/zoneinfo";

constexpr sys_seconds kFrom = std::chrono::sys_days{std::chrono::year{1900} / 1 / 1};
constexpr sys_seconds kTo = std::chrono::sys_days{std::chrono::year{2200} / 1 / 1};

using testing::readWholeFile;

// The C library's offset at an instant, for the zone named by TZ.
seconds libraryOffsetAt(sys_seconds instant) {
  const std::time_t time = instant.time_since_epoch().count();
  std::tm fields{};
  localtime_r(&time, &fields);
  return seconds{fields.tm_gmtoff};
}

// Our reader against two independent readers of the same files, for every zone: the date/tz library up to
// the file's last transition (after it that library keeps the last offset for ever), and the C library,
// which follows the file's rule, from there on. Every offset period from 1900 to 2200 must agree.
TEST(ZoneDatabase, EveryZoneAgreesWithTwoOtherReaders) {
  const std::vector<std::string> names = ianaZoneNames();
  ASSERT_GT(names.size(), 300u);
  // TZ is put back, and the C library reads it again, however the test ends.
  struct ReadTzAgain {
    ~ReadTzAgain() { tzset(); }
  } readTzAgain;
  const testing::ScopedEnvironmentVariable keepTz("TZ", environmentVariable("TZ"));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const time::TimeZone* zone = findIanaZone(name);
    ASSERT_NE(zone, nullptr);
    // A few files (such as "Factory") are no zone of the library's list; the C library checks them alone.
    const auto& list = date::get_tzdb().zones;
    const auto listed =
        std::find_if(list.begin(), list.end(), [&](const date::time_zone& z) { return z.name() == name; });
    const date::time_zone* oracle = listed != list.end() ? &*listed : nullptr;

    // The library splits periods where only a name or the daylight-saving flag changes: join them.
    sys_seconds at = kFrom;
    while (oracle != nullptr) {
      date::sys_info info = oracle->get_info(at);
      sys_seconds end = info.end;
      while (end < kTo) {
        const date::sys_info next = oracle->get_info(end);
        if (next.offset != info.offset || next.end <= end) break;
        end = next.end;
      }
      const time::OffsetPeriod ours = zone->periodAt(at);
      ASSERT_EQ(ours.offset, info.offset) << "at " << at.time_since_epoch().count();
      ASSERT_EQ(std::max(ours.begin, kFrom), std::max(info.begin, kFrom))
          << "at " << at.time_since_epoch().count();
      if (end >= kTo) break;  // the library's last offset: from here on our reader follows the rule
      ASSERT_EQ(ours.end, end) << "at " << at.time_since_epoch().count();
      at = end;
    }

    testing::setEnvironmentVariable("TZ", ":" + name);
    tzset();
    for (; at < kTo;) {
      const time::OffsetPeriod ours = zone->periodAt(at);
      ASSERT_EQ(ours.offset, libraryOffsetAt(at)) << "at " << at.time_since_epoch().count();
      if (ours.end >= kTo) break;
      ASSERT_EQ(ours.offset, libraryOffsetAt(ours.end - seconds{1}))
          << "at " << at.time_since_epoch().count();
      ASSERT_NE(ours.offset, libraryOffsetAt(ours.end)) << "at " << ours.end.time_since_epoch().count();
      at = ours.end;
    }
  }
}

// A zone directory of our own, set as TZDIR, with one zone, a damaged one, a text file, the copies of the
// zones that the database keeps apart, and a zone file outside it.
class ZoneDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string berlin = readWholeFile(kZoneDirectory / "Europe" / "Berlin");
    ASSERT_TRUE(berlin.starts_with("TZif"));
    scratch_.write("zoneinfo/Test/Inside", berlin);
    scratch_.write("zoneinfo/zone.tab", "DE\t+5230+01322\tEurope/Berlin\n");
    scratch_.write("Outside", berlin);
    scratch_.write("zoneinfo/Test/Damaged", berlin.substr(0, 100));
    scratch_.write("zoneinfo/posix/Test/Copy", berlin);
    scratch_.write("zoneinfo/right/Test/Copy", berlin);
    zoneDirectory_.emplace("TZDIR", scratch_ / "zoneinfo");
  }
  testing::ScratchDirectory scratch_{"zones"};
  std::optional<testing::ScopedEnvironmentVariable> zoneDirectory_;
};

TEST_F(ZoneDirectoryTest, ReadsOnlyTheFileOfTheZoneAskedFor) {
  const time::TimeZone* inside = findIanaZone("Test/Inside");
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->name(), "Test/Inside");
  EXPECT_EQ(inside->periodAt(sys_seconds{seconds{1'720'000'000}}).offset, seconds{7200});
  EXPECT_EQ(findIanaZone("Test/Inside"), inside);

  for (const char* name : {"../Outside", "Test/../../Outside", "/etc/localtime", "\\Outside", "", "Test",
                           "zone.tab", "Test/Damaged", "Test/Missing", "Test/Inside/"}) {
    EXPECT_EQ(findIanaZone(name), nullptr) << name;
  }
  EXPECT_FALSE(compiledZoneData(std::string("Test/Inside\0x", 13)).has_value());
  EXPECT_TRUE(compiledZoneData("Test/Inside").has_value());

  // A name found to be no zone is not looked for again.
  scratch_.write("zoneinfo/Test/Missing", readWholeFile(kZoneDirectory / "Europe" / "Berlin"));
  EXPECT_EQ(findIanaZone("Test/Missing"), nullptr);
}

TEST_F(ZoneDirectoryTest, ListsTheCompiledFilesOfTheMainTree) {
  EXPECT_EQ(ianaZoneNames(), (std::vector<std::string>{"Test/Damaged", "Test/Inside"}));
}

}  // namespace
}  // namespace tarnwick::platform
