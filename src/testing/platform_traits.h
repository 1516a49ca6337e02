#pragma once
// What the tests expect differently of the two platforms, said once, so that a test states its
// expectations without asking which platform it runs on.

namespace tarnwick::testing {

// Whether the machine's file system fails with the POSIX messages ("No such file or directory") that the
// tests of code above the platform compare with.
bool fileSystemFailsWithPosixMessages();

// Whether the console's code page follows the locale variables; on Windows it is the console's own.
bool codePageFollowsLocaleVariables();

}  // namespace tarnwick::testing
