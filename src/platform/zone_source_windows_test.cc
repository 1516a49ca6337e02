#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/embedded_zones_windows.h"
#include "platform/zone_database.h"
#include "platform/zone_source.h"
#include "time/tzif.h"

namespace tarnwick::platform {
namespace {

using std::chrono::sys_seconds;

TEST(EmbeddedZones, EveryZoneIsReadableAndFoundByItsExactName) {
  ASSERT_GT(kEmbeddedZoneCount, 300u);
  for (std::size_t i = 0; i < kEmbeddedZoneCount; ++i) {
    const std::string name(kEmbeddedZones[i].name);
    if (i > 0) {
      EXPECT_LT(kEmbeddedZones[i - 1].name, kEmbeddedZones[i].name);
    }
    const auto data = compiledZoneData(name);
    ASSERT_TRUE(data.has_value()) << name;
    EXPECT_TRUE(time::parseTzif(*data).has_value()) << name;
    EXPECT_NE(findIanaZone(name), nullptr) << name;
  }
  for (const char* missing :
       {"", "europe/berlin", "Europe", "Europe/Berlin/", "../Europe/Berlin", "Nowhere/Zone"}) {
    EXPECT_FALSE(compiledZoneData(missing).has_value()) << missing;
  }
  const time::TimeZone* berlin = findIanaZone("Europe/Berlin");
  ASSERT_NE(berlin, nullptr);
  EXPECT_EQ(berlin->periodAt(sys_seconds{std::chrono::seconds{1'720'000'000}}).offset, std::chrono::hours{2});
}

// Every Windows zone key that CLDR names leads to a zone built into the program.
TEST(EmbeddedZones, EveryWindowsZoneNameLeadsToAnEmbeddedZone) {
  ASSERT_GT(kWindowsZoneNameCount, 100u);
  for (std::size_t i = 0; i < kWindowsZoneNameCount; ++i) {
    EXPECT_TRUE(compiledZoneData(kWindowsZoneNames[i].ianaName).has_value())
        << kWindowsZoneNames[i].windowsKey;
  }
}

// The zones built in are those of the build machine: with its zone directory at hand (the Wine run names
// it in TARNWICK_TEST_ZONEINFO), every zone file there is built in with the same bytes, so the one reader
// gives the same periods on both platforms.
TEST(EmbeddedZones, AreTheBuildMachinesFiles) {
  const char* directory = std::getenv("TARNWICK_TEST_ZONEINFO");
  if (directory == nullptr)
    GTEST_SKIP() << "TARNWICK_TEST_ZONEINFO names no zone directory of the build machine";
  for (std::size_t i = 0; i < kEmbeddedZoneCount; ++i) {
    const std::string name(kEmbeddedZones[i].name);
    std::ifstream file(std::string(directory) + "/" + name, std::ios::binary);
    ASSERT_TRUE(file.good()) << name;
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(compiledZoneData(name), bytes) << name;
  }
}

}  // namespace
}  // namespace tarnwick::platform
