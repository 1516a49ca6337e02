#pragma once
// Base64 with the standard alphabet and padding, as etcd's JSON gateway writes keys and values.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::cluster {

std::string base64Encode(std::string_view bytes);

// The bytes, or none when the text is not padded base64 of the standard alphabet.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace tarnwick::cluster
