#pragma once
// Environment look-ups go through here so that every read of the environment is visible in one place.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// The value of the variable, or none when it is not set (an empty value is returned as "").
std::optional<std::string> environmentVariable(std::string_view name);

}  // namespace tarnwick::platform
