#pragma once
// The console dialogue: UTF-8 text out on standard output and standard error, one line in.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarnwick::platform {

// Writes all the bytes (retrying short writes); a failure is ignored, as nothing could report it.
void writeStandardOutput(std::string_view text);
void writeStandardError(std::string_view text);

// Passes on to standard output what a child wrote, its bytes as they are: on a Windows console they are
// shown in the console's code page, the one the child wrote them for.
void writeChildOutput(std::string_view bytes);

// The width in columns of the terminal (the console window) that standard output shows in; none when
// standard output is no terminal (a file, a pipe) or the system does not say.
std::optional<std::size_t> standardOutputColumns();

// Blocks until a line end arrives on standard input, the input ends, or reading fails.
void waitForInputLine();

}  // namespace tarnwick::platform
