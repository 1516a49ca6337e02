#pragma once
// Who besides the system's administrators may change a file or folder. A service runs every command of its
// configuration with the service's rights, so a configuration that someone else may change would run their
// commands with those rights.

#include <expected>
#include <string>
#include <vector>

#include "platform/error.h"

namespace tarnwick::platform {

// The file's or folder's owner and permission bits as POSIX systems keep them.
struct PosixOwnership {
  unsigned owner = 0;     // the owner's user ID
  std::string ownerName;  // the owner's user name, or the ID as text when it has none
  unsigned mode = 0;      // the permission bits, e.g. 0644
};

// What is wrong with `path` being owned so, for a service run by root: it must be owned by root and not
// writable by group or others. The error names the path, its owner and its mode, and how to fix it.
std::expected<void, Error> checkOwnedByRootAlone(const std::string& path, const PosixOwnership& ownership);

// One folder on the way from the root down to a service's folder.
struct ChainFolder {
  std::string path;
  PosixOwnership ownership;
};

// What is wrong with the folders from the root down to a service's folder (the last of `chain`), for a
// service run by root: whoever may rename a folder on the way may put a folder of their own in its place.
// Each must pass checkOwnedByRootAlone, except that a sticky folder above the service's folder (such as
// /tmp) may be writable by others as long as the next folder down is root's: the sticky bit keeps others
// from renaming or removing what they do not own.
std::expected<void, Error> checkFolderChain(const std::vector<ChainFolder>& chain);

// Whether only the administrators of the system (and, for a service started by a user, that user) may
// change `path`, links followed. POSIX: run as root, `path` must be owned by root and not writable by group
// or others; run by another user, every path passes (the commands run with that user's rights anyway).
// Windows: `path` must be owned by SYSTEM, the Administrators, TrustedInstaller or the account this process
// runs as, and its access list may give a right that changes it (for a folder, also one it passes on to
// what is created in it) to none but them; a NULL access list, which gives everyone every right, fails. The
// error says what is wrong and how to put it right.
std::expected<void, Error> checkOnlyAdministratorsCanWrite(const std::string& path);

// The program files that a service's rights rest on besides its configuration, to be checked as it is.
// Windows: this program's own file, which lies wherever the service was installed from. POSIX: none; the
// package puts the program among root's files, and the service manager runs what its unit names.
std::expected<std::vector<std::string>, Error> serviceProgramFiles();

}  // namespace tarnwick::platform
