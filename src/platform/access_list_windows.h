#pragma once
// Who besides the administrators may change a file or folder, decided from a description of its owner and
// access list alone: the rule can then be tried on every kind of access list, including the ones a test
// machine cannot make.

#include <windows.h>

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace tarnwick::platform {

// An account as an access list names it.
struct Account {
  std::string sid;   // the SID as text, e.g. "S-1-5-32-545"
  std::string name;  // "DOMAIN\name" as the system names it, e.g. "BUILTIN\Users"; the SID when it has none
};

// One entry of an access list.
struct AccessEntry {
  Account account;
  ACCESS_MASK rights = 0;
  bool allows = true;  // false for an entry that denies its rights
  BYTE flags = 0;  // the entry's INHERITED_ACE, INHERIT_ONLY_ACE, OBJECT_INHERIT_ACE, CONTAINER_INHERIT_ACE
};

// A file's or folder's owner and access list.
struct ObjectSecurity {
  bool isFolder = false;
  std::optional<Account> owner;  // none when the descriptor names no owner
  // In the order of the list; none for a NULL access list, which lets everyone do everything.
  std::optional<std::vector<AccessEntry>> entries;
};

// What is wrong with `path` being owned and shared so, for a service: only SYSTEM, the Administrators,
// TrustedInstaller and the accounts of `ownAccountSids` (the account this process runs as and, for a
// service, the account that installed it) may own it or hold a right that changes it; a folder may also pass
// such rights on to what is created in it only to them. The error names the path and the first account at
// fault, and gives the icacls command that takes its rights away.
std::expected<void, Error> checkChangeableByAdministratorsAlone(const std::string& path,
                                                                const ObjectSecurity& security,
                                                                std::span<const std::string> ownAccountSids);

// The same for a folder above a service's folder, which matters only as far as it can put another folder in
// the place of the one below it: only those accounts may own it or hold, on the folder itself, a right that
// renames or removes what is in it (DELETE, FILE_DELETE_CHILD) or takes it over (WRITE_DAC, WRITE_OWNER,
// GENERIC_ALL). Adding files and folders stays open to others, as a sticky folder does on POSIX systems: an
// entry added takes no name already there, and the folders below are checked themselves; what the folder
// passes on to new entries concerns none of them.
std::expected<void, Error> checkFolderAboveChangeableByAdministratorsAlone(
    const std::string& path, const ObjectSecurity& security, std::span<const std::string> ownAccountSids);

}  // namespace tarnwick::platform
