#pragma once
// When a run with a time limit is due to be ended, on the steady clock.

#include <chrono>
#include <optional>

namespace tarnwick::platform {

// `start` + `limit`, or none when that instant lies beyond what the steady clock can count: a limit of
// centuries is no limit in practice, and a sum that wrapped around would end the run as it starts.
inline std::optional<std::chrono::steady_clock::time_point> deadlineAfter(
    std::chrono::steady_clock::time_point start, std::chrono::nanoseconds limit) {
  using std::chrono::steady_clock;
  const steady_clock::duration room = steady_clock::time_point::max() - start;
  if (limit >= std::chrono::duration_cast<std::chrono::nanoseconds>(room)) return std::nullopt;
  return start + std::chrono::duration_cast<steady_clock::duration>(limit);
}

}  // namespace tarnwick::platform
