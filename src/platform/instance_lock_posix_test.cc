/*
 * Checks on POSIX what taking the lock writes to the file, and that a link in its place is refused
 * with its target untouched.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/instance_lock.h"
#include "testing/file_system_testing.h"

namespace tarnwick::platform {
namespace {

using testing::ScratchDirectory;

TEST(LockInstanceFilePosix, WritesItsProcessIdAndFollowsNoLink) {
  const ScratchDirectory folder;
  // The returned lock is a temporary, released as this statement ends; the file stays behind for
  // the read below.
  ASSERT_TRUE(lockInstanceFile(folder / "tarnwick.lock").has_value());
  EXPECT_TRUE(folder.read("tarnwick.lock").starts_with(std::to_string(::getpid()) + "\n"));

  // A service run by root must not write through a link planted in its place.
  folder.write("elsewhere", "kept");
  std::filesystem::create_symlink(folder / "elsewhere", folder / "link.lock");
  const auto taken = lockInstanceFile(folder / "link.lock");
  ASSERT_FALSE(taken.has_value());
  // O_NOFOLLOW makes the open fail with ELOOP, whose system text this is.
  EXPECT_EQ(std::get<Error>(taken.error()).text,
            "open " + folder / "link.lock" + ": Too many levels of symbolic links");
  EXPECT_EQ(folder.read("elsewhere"), "kept");
}

}  // namespace
}  // namespace tarnwick::platform
