/*
 * Looks the variable up with getenv, through a terminated copy of the name, and returns a copy of
 * its value.
 */
#include <cstdlib>

#include "platform/environment.h"

namespace tarnwick::platform {

std::optional<std::string> environmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace tarnwick::platform
