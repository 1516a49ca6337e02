#pragma once
// What is left of a process group, read from /proc independently of the program's own look at it, so that a
// test can show that a run past its time limit leaves nothing running. POSIX only.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tarnwick::testing {

// The members of the group that have not ended (zombies have), one "PID STATE" each.
std::vector<std::string> liveGroupMembers(pid_t group);

// Whether the process exists and has not ended.
bool processIsLive(pid_t process);

}  // namespace tarnwick::testing
