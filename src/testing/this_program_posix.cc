/*
 * Reads the kernel's link to the running executable; throws on failure.
 */
#include <filesystem>

#include "testing/this_program.h"

namespace tarnwick::testing {

std::string thisProgram() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace tarnwick::testing
