#pragma once
// The process groups of runs with a time limit: whether anything of one is still alive, and ending every
// one still going when the program ends, since nobody would enforce their limits afterwards.

#include <sys/types.h>

#include <atomic>

namespace tarnwick::platform {

// Whether the group has a member that is not a zombie: a zombie has ended, and one that nobody reaps (an
// orphan in a container without an init) must not keep its group alive for ever. When the system cannot
// tell (no /proc), every member counts. Async-signal-safe.
bool groupHasLiveMember(pid_t group);

// A run's process group, listed for the end of the program while the object lives. The list must never
// name a group whose number may already belong to another: let the object go before the group's leader is
// reaped. A group listed after the end has begun is killed at once, as the end may have passed it by.
class ListedGroup {
 public:
  explicit ListedGroup(pid_t group);
  ~ListedGroup();
  ListedGroup(const ListedGroup&) = delete;
  ListedGroup& operator=(const ListedGroup&) = delete;

 private:
  std::atomic<pid_t>& slot_;
};

// Ends every listed group as a time limit does: SIGTERM to each at once, SIGKILL to what is left of them two
// seconds later; returns as soon as none is left alive, and at once when none is listed. Call it once, as
// the process ends. Async-signal-safe.
void endListedGroups();

}  // namespace tarnwick::platform
