#pragma once
// A text as a message shows it, so that blanks at either end, quotation marks and line breaks show.

#include <string>
#include <string_view>

namespace tarnwick::text {

// The text between quotation marks, with quotation marks, backslashes and control characters escaped as
// in JSON.
std::string quoted(std::string_view text);

}  // namespace tarnwick::text
