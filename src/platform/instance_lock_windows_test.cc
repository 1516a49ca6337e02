#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/instance_lock.h"
#include "testing/file_system_testing.h"

namespace tarnwick::platform {
namespace {

using testing::ScratchDirectory;

// A lock file left by a tarnwick that ended may name a process that was given its id later: one that began
// after the start the file gives is not the holder, even a tarnwick.
TEST(InstanceLockHolderWindows, AProcessThatBeganAfterTheStartIsNotTheHolder) {
  const ScratchDirectory folder;
  const std::string self = std::to_string(GetCurrentProcessId());
  folder.write(kInstanceLockFile, self + "\nstarted 2000-01-01 00:00:00 +0000\n");
  const auto stale = instanceLockHolder(folder / kInstanceLockFile);
  ASSERT_TRUE(stale.has_value()) << stale.error().text;
  EXPECT_FALSE(stale->has_value());

  folder.write(kInstanceLockFile, self + "\nstarted 2999-01-01 00:00:00 +0000\n");
  const auto live = instanceLockHolder(folder / kInstanceLockFile);
  ASSERT_TRUE(live.has_value()) << live.error().text;
  ASSERT_TRUE(live->has_value());
  EXPECT_EQ((*live)->processId, GetCurrentProcessId());
}

}  // namespace
}  // namespace tarnwick::platform
