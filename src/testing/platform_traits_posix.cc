/*
 * The POSIX answers: both expectations hold on this platform.
 */
#include "testing/platform_traits.h"

namespace tarnwick::testing {

bool fileSystemFailsWithPosixMessages() { return true; }

bool codePageFollowsLocaleVariables() { return true; }

}  // namespace tarnwick::testing
