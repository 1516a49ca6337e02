/*
 * The Windows answers: neither POSIX messages nor locale variables apply.
 */
#include "testing/platform_traits.h"

namespace tarnwick::testing {

bool fileSystemFailsWithPosixMessages() { return false; }

bool codePageFollowsLocaleVariables() { return false; }

}  // namespace tarnwick::testing
