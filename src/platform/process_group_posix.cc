#include "platform/process_group_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process_end.h"

namespace tarnwick::platform {
namespace {

// One place in the list of groups; 0 when free. Places are never freed, only reused, so that the end of the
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
    if (group == 0 || !groupHasLiveMember(group)) continue;
    kill(-group, signalNumber);
    any = true;
  }
  return any;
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

ListedGroup::ListedGroup(pid_t group) : slot_(claimSlot(group)) {
  if (processIsEnding()) kill(-group, SIGKILL);
}

ListedGroup::~ListedGroup() { slot_.store(0); }

void endListedGroups() {
  if (!signalLiveGroups(SIGTERM)) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const timespec killAt{now.tv_sec + 2, now.tv_nsec};
  const timespec step{0, 20'000'000};
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > killAt.tv_sec || (now.tv_sec == killAt.tv_sec && now.tv_nsec >= killAt.tv_nsec)) break;
    bool anyLive = false;
    for (Slot* slot = firstSlot.load(); slot != nullptr && !anyLive; slot = slot->next) {
      const pid_t group = slot->group.load();
      anyLive = group != 0 && groupHasLiveMember(group);
    }
    if (!anyLive) return;
    nanosleep(&step, nullptr);
  }
  signalLiveGroups(SIGKILL);
}

}  // namespace tarnwick::platform
