#pragma once
// Timed runs whose child is being started. The child is created suspended and joins its job object a
// moment later; should the process end in between, the child would be left outside the job, suspended for
// good. So the end waits for such starts, a bounded while, before the process goes.

#include <chrono>

namespace tarnwick::platform {

// How long the end waits for starts under way at the most.
inline constexpr std::chrono::seconds kRunStartWait{2};

// Marks a start as under way; false once the process has begun to end, and then nothing may start.
bool beginRunStart();

// The start is over: the child is in its job, or there is none.
void finishRunStart();

// Waits until no start is under way, kRunStartWait at the most. The end of the process calls it once it has
// begun (see beginEnding), so that no new start can slip past it.
void awaitRunStarts();

}  // namespace tarnwick::platform
