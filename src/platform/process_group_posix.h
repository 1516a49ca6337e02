#pragma once
// The process groups of runs with a time limit: whether anything of one is still alive, and ending every
// one still going when the program ends, since nobody would enforce their limits afterwards.

#include <signal.h>
#include <sys/types.h>

#include <atomic>

namespace tarnwick::platform {

// Whether the group has a member that is not a zombie: a zombie has ended, and one that nobody reaps (an
// orphan in a container without an init) must not keep its group alive for ever. When the system cannot
// tell (no /proc), every member counts. Async-signal-safe.
bool groupHasLiveMember(pid_t group);

// A run's process group, listed for the end of the program while the object lives. Its place is taken before
// the process exists, marked as starting, so that an end that comes while the process starts waits for its
// number (two seconds at most) instead of passing it by. The signals that end the program are held off this
// thread until the number is filled in: their handler, run here, would wait for it in vain. The list must
// never name a group whose number may already belong to another: let the object go before the group's
// leader is reaped.
class ListedGroup {
 public:
  // Takes a place; none once the end has begun, and then nothing may start.
  ListedGroup();
  ~ListedGroup();
  ListedGroup(const ListedGroup&) = delete;
  ListedGroup& operator=(const ListedGroup&) = delete;

  bool taken() const { return slot_ != nullptr; }

  // Fills in the group of the process just started, which leads it. One that the end gave up waiting for is
  // killed at once.
  void fillIn(pid_t group);

 private:
  void releaseSignals();

  std::atomic<pid_t>* slot_;
  sigset_t signalsBefore_;
  bool holdingSignals_ = true;
};

// Ends every listed group as a time limit does: SIGTERM to each at once, SIGKILL to what is left of them two
// seconds later; returns as soon as none is left alive, and at once when none is listed. Groups whose
// processes are starting are waited for first. Call it once, as the process ends. Async-signal-safe.
void endListedGroups();

}  // namespace tarnwick::platform
