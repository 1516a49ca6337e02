#pragma once
// Program control: start-up order and the main flow.

namespace tarnwick::app {

// Runs start-up and the main flow; never returns (the process ends with status 0, or 2 on a fatal stop).
[[noreturn]] void runProgram();

}  // namespace tarnwick::app
