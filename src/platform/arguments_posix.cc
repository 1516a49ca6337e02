/*
 * Copies the argv entries after the first into strings, or gives an empty list when argc is 0 or
 * 1.
 */
#include "platform/arguments.h"

namespace tarnwick::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

}  // namespace tarnwick::platform
