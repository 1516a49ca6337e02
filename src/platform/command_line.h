#pragma once
// The Windows command line: how a list of arguments is written as the one line a Windows program receives,
// so that the standard start-up code of the program splits it back into the same arguments.

#include <span>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// One argument as it appears on the line: "" for an empty argument; unchanged when it has no space, tab,
// quotation mark or backslash; otherwise enclosed in quotation marks when it has a space or a tab, with
// every quotation mark written as \" and the backslashes right before it doubled, and, when enclosed, the
// backslashes at its very end doubled too. Other backslashes stay as they are.
std::string quoteWindowsArgument(std::string_view argument);

// The arguments, each quoted, joined by single spaces.
std::string windowsCommandLine(std::span<const std::string> arguments);

}  // namespace tarnwick::platform
