#pragma once
// Which task an activation belongs to, as every instance of a cluster names it: the same expression and
// command give the same name on every machine and system, whatever else differs between their files.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::cluster {

// The SHA-256 digest of the bytes.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// The task's identity: the SHA-256 of `expression + "\n" + command`, both as written in the
// configuration, in 64 lowercase hexadecimal digits.
std::string taskIdentity(std::string_view expression, std::string_view command);

}  // namespace tarnwick::cluster
