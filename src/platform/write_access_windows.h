#pragma once
// The Windows check of who may change a file or folder, on a handle the caller holds, so that what is
// checked is the object it goes on to use.

#include <windows.h>

#include <expected>
#include <string>
#include <vector>

#include "platform/access_list_windows.h"
#include "platform/error.h"

namespace tarnwick::platform {

// The owner and access list of the object open as `object` (with READ_CONTROL and FILE_READ_ATTRIBUTES),
// and whether it is a folder; errors name `path`.
std::expected<ObjectSecurity, Error> securityOf(HANDLE object, const std::string& path);

// The accounts trusted besides SYSTEM, the Administrators and TrustedInstaller: the one this process runs as
// and, for a service, the one that installed it.
std::expected<std::vector<std::string>, Error> trustedOwnAccounts();

}  // namespace tarnwick::platform
