#pragma once
// The path of the running test program, so that a test can start it again as a child that plays a role:
// the one program sure to exist on every platform.

#include <string>

namespace tarnwick::testing {

std::string thisProgram();

}  // namespace tarnwick::testing
