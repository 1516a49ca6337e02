#include "tasks/command_run.h"

#include <gtest/gtest.h>

namespace tarnwick::tasks {
namespace {

TEST(ShellNamed, KnowsExactlyCmdAndBash) {
  EXPECT_EQ(shellNamed("cmd"), kCommandInterpreter);
  EXPECT_EQ(shellNamed("bash"), kBash);
  for (const char* other : {"", "CMD", "Bash", "sh", " cmd", "bash ", "/bin/bash"}) {
    EXPECT_EQ(shellNamed(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace tarnwick::tasks
