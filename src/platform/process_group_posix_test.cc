#include "platform/process_group_posix.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tarnwick::platform {
namespace {

// A group counts as alive while a member has not ended: a zombie that nobody reaps has, and must not keep
// its group alive, though a signal to the group still finds it.
TEST(GroupHasLiveMember, CountsMembersThatHaveNotEnded) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  char name[] = "sleep";
  char seconds[] = "30";
  char* arguments[] = {name, seconds, nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, &attributes, arguments, environ), 0);
  posix_spawnattr_destroy(&attributes);

  EXPECT_TRUE(groupHasLiveMember(child));
  kill(child, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(kill(-child, 0), 0);  // the zombie is still a member
  EXPECT_FALSE(groupHasLiveMember(child));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(groupHasLiveMember(child));
}

}  // namespace
}  // namespace tarnwick::platform
