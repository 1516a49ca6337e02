#pragma once
// The output of a command as the log keeps it. Commands on Windows write either UTF-8 or the console's
// legacy code page (cmd and most tools on a Chinese, Japanese or Korean system write the latter); kept as
// it is, the latter would reach the log as a row of U+FFFD and be lost.

#include <cstdint>
#include <string>

namespace tarnwick::platform {

// The code page a command's non-UTF-8 output is taken to be in: the console's output code page, or the OEM
// code page when the process has no console.
std::uint32_t outputCodePage();

// Valid UTF-8 unchanged; anything else decoded from `codePage` into UTF-8 (bytes the code page has no
// character for become U+FFFD). A code page of 0 or UTF-8 itself leaves the bytes as they are.
std::string outputAsUtf8(std::string bytes, std::uint32_t codePage);

}  // namespace tarnwick::platform
