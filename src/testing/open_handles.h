#pragma once
// How many descriptors (Linux) or handles (Windows) this process holds open, so that a test can show that
// what it repeats leaves none behind.

#include <cstddef>

namespace tarnwick::testing {

std::size_t openHandleCount();

}  // namespace tarnwick::testing
