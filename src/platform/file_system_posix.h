#pragma once
// The system calls of FileSystem::replaceFile on POSIX systems, through a table that a test can change: to
// see the order of the steps (the content forced to the disk before the name changes, then the directory)
// and the flags of the temporary file's creation.

#include <sys/types.h>

namespace tarnwick::platform {

struct ReplacementSystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int descriptor, const void* bytes, size_t count);
  int (*fsync)(int descriptor);
  int (*rename)(const char* from, const char* to);
};

// The calls replaceFile makes: the system's own unless a test has put others in their place, never while a
// replacement is under way.
extern ReplacementSystemCalls replacementSystemCalls;

}  // namespace tarnwick::platform
