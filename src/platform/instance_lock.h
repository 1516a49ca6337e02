#pragma once
// One tarnwick per folder. Two in one folder would run every job twice and write one catch-up state and one
// log at once, so each takes an exclusive lock on a file in its working folder as it starts. The system
// releases the lock when the process ends, however it ends, and no child process ever holds it: a command
// that outlives a killed tarnwick does not keep the next one from starting. The file itself is never
// removed; what it holds (the process id and the start time) only tells people which process has it.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/clock.h"
#include "platform/error.h"

namespace tarnwick::platform {

// The lock file's name in the working folder.
inline constexpr char kInstanceLockFile[] = "tarnwick.lock";

// A lock taken; closing it releases it. The programs keep theirs until the process ends.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// Another process holds the lock: its process id as it wrote it in the file, none when that could not be
// read.
struct HeldByAnother {
  std::optional<std::uint64_t> processId;
};

// Opens (or creates) the file at `path` and takes its lock: POSIX, with flock on a descriptor opened
// close-on-exec and without following a link; Windows, by opening it for writing without sharing that, on
// a handle that is not inherited. Once taken, the file holds this process's id and start time
// (lockFileContent). The error: HeldByAnother, or the system's error naming the path.
std::expected<std::unique_ptr<InstanceLock>, std::variant<HeldByAnother, Error>> lockInstanceFile(
    const std::string& path);

// What a lock's holder writes in the file: its process id alone on the first line, then when it started,
// "started YYYY-MM-DD HH:MM:SS +0000" (UTC).
std::string lockFileContent(std::uint64_t processId, WallTime startedAt);

// The holder as its file tells it, read with `readContent` until the first line is whole: the holder writes
// it just after taking the lock, so a reader may find the file empty for an instant, and waits a tenth of a
// second at most.
HeldByAnother lockHolderReadWith(const std::function<std::string()>& readContent);

}  // namespace tarnwick::platform
