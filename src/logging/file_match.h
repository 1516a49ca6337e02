#pragma once
// Finding the files that a removal pattern names.

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace tarnwick::logging {

// True when `name` matches `pattern`, in which "*" stands for any run (possibly empty) of characters
// other than "/" and every other character stands for itself, case-sensitively.
bool matchesWildcard(std::string_view pattern, std::string_view name);

// The existing entries whose paths match `pattern` ("*" may appear in directory parts too), in
// ascending byte order. A directory that is missing or cannot be listed contributes nothing. A path is
// given as the pattern's directory part joined with the entry's name.
std::vector<std::string> findMatchingPaths(platform::FileSystem& fileSystem, std::string_view pattern);

}  // namespace tarnwick::logging
