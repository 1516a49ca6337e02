#pragma once
// The program's command-line arguments as UTF-8 text.

#include <string>
#include <vector>

namespace tarnwick::platform {

// The arguments after the program's name. On POSIX systems they are argv's bytes as they are; on Windows
// they come from the UTF-16 command line, so that any character survives whatever the code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace tarnwick::platform
