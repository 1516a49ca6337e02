/*
 * Turns a process id and start time into the lock file's text and gets the id back out of it. The
 * newline after the id is what tells the reader that the number is whole.
 */
#include "platform/instance_lock.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "time/time_text.h"

namespace tarnwick::platform {
namespace {

constexpr int kHolderReads = 20;
constexpr std::chrono::milliseconds kHolderReadPause{5};

std::optional<std::uint64_t> processIdOnFirstLine(std::string_view content) {
  // Without its newline, "12" might be the start of "1234", so it counts as unread. A line such as
  // "12x" is turned down too.
  const std::size_t lineEnd = content.find('\n');
  if (lineEnd == std::string_view::npos || lineEnd == 0) return std::nullopt;
  std::uint64_t processId = 0;
  const char* end = content.data() + lineEnd;
  const auto [stop, error] = std::from_chars(content.data(), end, processId);
  if (error != std::errc() || stop != end) return std::nullopt;
  return processId;
}

}  // namespace

std::string lockFileContent(std::uint64_t processId, WallTime startedAt) {
  char started[time::kTimeTextCapacity];
  char* startedEnd = time::writeZonedDateTime(started, std::chrono::floor<std::chrono::seconds>(startedAt),
                                              std::chrono::seconds::zero());
  return std::to_string(processId) + "\nstarted " + std::string(started, startedEnd) + "\n";
}

HeldByAnother lockHolderReadWith(const std::function<std::string()>& readContent) {
  for (int read = 1;; ++read) {
    if (const auto processId = processIdOnFirstLine(readContent())) return {processId};
    // No pause follows the last read: 20 reads have 19 pauses of 5 ms, 95 ms in all.
    if (read == kHolderReads) return {std::nullopt};
    std::this_thread::sleep_for(kHolderReadPause);
  }
}

}  // namespace tarnwick::platform
