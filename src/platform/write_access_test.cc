#include "platform/write_access.h"

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

TEST(CheckOwnedByRootAlone, TakesOnlyWhatRootOwnsAndNobodyElseMayWrite) {
  struct Case {
    PosixOwnership ownership;
    bool accepted;
  };
  const Case cases[] = {
      {{0, "root", 0644}, true},      {{0, "root", 0755}, true},
      {{0, "root", 0600}, true},      {{0, "root", 01755}, true},      // sticky, yet writable by root alone
      {{0, "root", 0664}, false},                                      // the group may write
      {{0, "root", 0646}, false},                                      // anyone may write
      {{0, "root", 0777}, false},     {{1000, "alice", 0644}, false},  // the owner, not root, may write
      {{1000, "alice", 0444}, false},                                  // ... and may make it writable again
  };
  for (const Case& c : cases) {
    const auto checked = checkOwnedByRootAlone("/srv/jobs", c.ownership);
    EXPECT_EQ(checked.has_value(), c.accepted)
        << c.ownership.ownerName << " " << std::oct << c.ownership.mode;
  }
  EXPECT_EQ(
      checkOwnedByRootAlone("/srv/jobs/config.json", {1000, "alice", 0664}).error().text,
      "/srv/jobs/config.json is owned by alice (uid 1000) with mode 0664: a service run by root takes only "
      "what root owns and nobody else may write (chown root /srv/jobs/config.json; chmod go-w "
      "/srv/jobs/config.json)");
}

}  // namespace
}  // namespace tarnwick::platform
