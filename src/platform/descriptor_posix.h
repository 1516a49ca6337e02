#pragma once
// What the POSIX files of the platform share about a status taken with stat, lstat or fstat and about an
// open descriptor.

#include <sys/stat.h>

#include <expected>
#include <string>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/write_access.h"

namespace tarnwick::platform {

FileStatus fileStatusOf(const struct stat& status);

// The owner, with the owner's name, and the permission bits.
PosixOwnership ownershipOf(const struct stat& status);

// Reads from the descriptor until the end of the file; the error names `path`: "read PATH: ...".
std::expected<std::string, Error> readToEnd(int descriptor, const std::string& path);

}  // namespace tarnwick::platform
