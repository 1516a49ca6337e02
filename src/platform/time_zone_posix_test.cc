#include "platform/time_zone.h"

#include <date/tz.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/zone_source.h"

namespace tarnwick::platform {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

const std::filesystem::path kZoneDirectory = "/usr/share/zoneinfo";

constexpr sys_seconds kFrom = std::chrono::sys_days{std::chrono::year{1900} / 1 / 1};
constexpr sys_seconds kTo = std::chrono::sys_days{std::chrono::year{2200} / 1 / 1};

std::string contentOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every compiled zone file of the system's database, outside its posix/ and right/ copies.
std::vector<std::string> systemZoneNames() {
  std::vector<std::string> names;
  for (auto entry = std::filesystem::recursive_directory_iterator(kZoneDirectory);
       entry != std::filesystem::recursive_directory_iterator(); ++entry) {
    const std::string name = entry->path().lexically_relative(kZoneDirectory).generic_string();
    if (entry->is_directory() && (name == "posix" || name == "right")) {
      entry.disable_recursion_pending();
    } else if (entry->is_regular_file() && contentOf(entry->path()).starts_with("TZif")) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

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
TEST(TimeZone, EveryZoneAgreesWithTwoOtherReaders) {
  const std::vector<std::string> names = systemZoneNames();
  ASSERT_GT(names.size(), 300u);
  const char* const savedTz = std::getenv("TZ");
  const std::string restoreTz = savedTz != nullptr ? savedTz : "";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const TimeZone* zone = findIanaZone(name);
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
      const OffsetPeriod ours = zone->periodAt(at);
      ASSERT_EQ(ours.offset, info.offset) << "at " << at.time_since_epoch().count();
      ASSERT_EQ(std::max(ours.begin, kFrom), std::max(info.begin, kFrom))
          << "at " << at.time_since_epoch().count();
      if (end >= kTo) break;  // the library's last offset: from here on our reader follows the rule
      ASSERT_EQ(ours.end, end) << "at " << at.time_since_epoch().count();
      at = end;
    }

    setenv("TZ", (":" + name).c_str(), 1);
    tzset();
    for (; at < kTo;) {
      const OffsetPeriod ours = zone->periodAt(at);
      ASSERT_EQ(ours.offset, libraryOffsetAt(at)) << "at " << at.time_since_epoch().count();
      if (ours.end >= kTo) break;
      ASSERT_EQ(ours.offset, libraryOffsetAt(ours.end - seconds{1}))
          << "at " << at.time_since_epoch().count();
      ASSERT_NE(ours.offset, libraryOffsetAt(ours.end)) << "at " << ours.end.time_since_epoch().count();
      at = ours.end;
    }
  }
  if (savedTz != nullptr) {
    setenv("TZ", restoreTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// A zone directory of our own, set as TZDIR, with one zone, a text file, and a zone file outside it.
class ZoneDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("zones-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "zoneinfo" / "Test");
    const std::string berlin = contentOf(kZoneDirectory / "Europe" / "Berlin");
    ASSERT_TRUE(berlin.starts_with("TZif"));
    std::ofstream(root_ / "zoneinfo" / "Test" / "Inside", std::ios::binary) << berlin;
    std::ofstream(root_ / "zoneinfo" / "zone.tab") << "DE\t+5230+01322\tEurope/Berlin\n";
    std::ofstream(root_ / "Outside", std::ios::binary) << berlin;
    std::ofstream(root_ / "zoneinfo" / "Test" / "Damaged", std::ios::binary) << berlin.substr(0, 100);
    setenv("TZDIR", (root_ / "zoneinfo").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TZDIR");
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path root_;
};

TEST_F(ZoneDirectoryTest, ReadsOnlyTheFileOfTheZoneAskedFor) {
  const TimeZone* inside = findIanaZone("Test/Inside");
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
}

}  // namespace
}  // namespace tarnwick::platform
