#include "platform/process_group_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process_end.h"

namespace tarnwick::platform {
namespace {

// What a place in the list holds besides a group's number: 0 when free, or one of these.
constexpr pid_t kStarting = -1;  // taken for a process that is being started
constexpr pid_t kGivenUp = -2;   // the end stopped waiting for that process's number

// One place in the list of groups. Places are never freed, only reused, so that the end of the
// program can walk the list from a signal handler while runs come and go.
struct Slot {
  std::atomic<pid_t> group{0};
  Slot* next = nullptr;
};

std::atomic<Slot*> firstSlot{nullptr};

std::atomic<pid_t>& claimSlot(pid_t group) {
  for (Slot* slot = firstSlot.load(); slot != nullptr; slot = slot->next) {
    pid_t free = 0;
    if (slot->group.compare_exchange_strong(free, group)) return slot->group;
  }
  // As many places as runs with a time limit have ever been going at once; they last as long as the process.
  Slot* added = new Slot;
  added->group.store(group);
  added->next = firstSlot.load();
  while (!firstSlot.compare_exchange_weak(added->next, added)) {
  }
  return added->group;
}

// Sends the signal to every listed group that still has a live member; whether there was one.
bool signalLiveGroups(int signalNumber) {
  bool any = false;
  for (Slot* slot = firstSlot.load(); slot != nullptr; slot = slot->next) {
    const pid_t group = slot->group.load();
    if (group <= 0 || !groupHasLiveMember(group)) continue;
    kill(-group, signalNumber);
    any = true;
  }
  return any;
}

bool isPast(const timespec& instant) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > instant.tv_sec || (now.tv_sec == instant.tv_sec && now.tv_nsec >= instant.tv_nsec);
}

// The instant so many seconds from now, on the clock that only goes forward.
timespec secondsFromNow(int seconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return {now.tv_sec + seconds, now.tv_nsec};
}

// Waits until no place is marked as starting, two seconds at most; a place still marked then is given up.
void awaitStarts() {
  const timespec giveUpAt = secondsFromNow(2);
  const timespec step{0, 1'000'000};
  for (;;) {
    bool anyStarting = false;
    for (Slot* slot = firstSlot.load(); slot != nullptr && !anyStarting; slot = slot->next) {
      anyStarting = slot->group.load() == kStarting;
    }
    if (!anyStarting) return;
    if (isPast(giveUpAt)) break;
    nanosleep(&step, nullptr);
  }
  for (Slot* slot = firstSlot.load(); slot != nullptr; slot = slot->next) {
    pid_t starting = kStarting;
    slot->group.compare_exchange_strong(starting, kGivenUp);
  }
}

bool isDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// Reads a decimal number at `text`, moving past it; -1 when there is none.
long readNumber(const char*& text) {
  if (*text < '0' || *text > '9') return -1;
  long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + (*text - '0');
  return value;
}

// Whether the process whose /proc entry is `name` belongs to the group and has not ended. Its stat line is
// "PID (NAME) STATE PPID PGRP ...", where NAME may hold anything, so the fields are read after the last ')'.
bool isLiveMember(int proc, const char* name, pid_t group) {
  char path[64];
  const std::size_t length = std::strlen(name);
  if (length + sizeof "/stat" > sizeof path) return false;
  std::memcpy(path, name, length);
  std::memcpy(path + length, "/stat", sizeof "/stat");
  const int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // ended and gone since the directory was read
  char line[512];
  const ssize_t count = read(fd, line, sizeof line - 1);
  close(fd);
  if (count <= 0) return false;
  line[count] = '\0';
  const char* fields = std::strrchr(line, ')');
  if (fields == nullptr || fields[1] != ' ' || fields[2] == '\0' || fields[3] != ' ') return false;
  const char state = fields[2];
  const char* rest = fields + 4;
  if (readNumber(rest) < 0 || *rest++ != ' ') return false;  // the parent
  return readNumber(rest) == group && state != 'Z' && state != 'X';
}

}  // namespace

bool groupHasLiveMember(pid_t group) {
  if (kill(-group, 0) != 0) return errno == EPERM;
  // Some member is there, perhaps only zombies: look at each process's state.
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return true;
  bool live = false;
  alignas(dirent64) char entries[4096];
  for (;;) {
    const ssize_t count = getdents64(proc, entries, sizeof entries);
    if (count <= 0) break;
    for (ssize_t at = 0; at < count && !live;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      live = isDigits(entry->d_name) && isLiveMember(proc, entry->d_name, group);
    }
    if (live) break;
  }
  close(proc);
  return live;
}

ListedGroup::ListedGroup() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signalNumber);
  pthread_sigmask(SIG_BLOCK, &ending, &signalsBefore_);
  slot_ = &claimSlot(kStarting);
  // An end that began before the place was taken may have passed it by.
  if (processIsEnding()) {
    slot_->store(0);
    slot_ = nullptr;
    releaseSignals();
  }
}

ListedGroup::~ListedGroup() {
  if (slot_ != nullptr) slot_->store(0);
  releaseSignals();
}

void ListedGroup::fillIn(pid_t group) {
  pid_t starting = kStarting;
  if (!slot_->compare_exchange_strong(starting, group)) {
    kill(-group, SIGKILL);
    slot_->store(group);
  }
  releaseSignals();
}

void ListedGroup::releaseSignals() {
  if (!holdingSignals_) return;
  pthread_sigmask(SIG_SETMASK, &signalsBefore_, nullptr);
  holdingSignals_ = false;
}

void endListedGroups() {
  awaitStarts();
  if (!signalLiveGroups(SIGTERM)) return;
  const timespec killAt = secondsFromNow(2);
  const timespec step{0, 20'000'000};
  while (!isPast(killAt)) {
    bool anyLive = false;
    for (Slot* slot = firstSlot.load(); slot != nullptr && !anyLive; slot = slot->next) {
      const pid_t group = slot->group.load();
      anyLive = group > 0 && groupHasLiveMember(group);
    }
    if (!anyLive) return;
    nanosleep(&step, nullptr);
  }
  signalLiveGroups(SIGKILL);
}

}  // namespace tarnwick::platform
