#include "platform/access_list_windows.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::platform {
namespace {

constexpr std::string_view kSystem = "S-1-5-18";
constexpr std::string_view kAdministrators = "S-1-5-32-544";
constexpr std::string_view kTrustedInstaller =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// Stand-ins an entry may name instead of an account. CREATOR OWNER matches nobody on the object itself
// and becomes, on what is created in a folder, whoever creates it; OWNER RIGHTS is the object's owner.
constexpr std::string_view kCreatorOwner = "S-1-3-0";
constexpr std::string_view kOwnerRights = "S-1-3-4";

// Every right that changes the object or decides who may, whatever else it allows. File and folder rights
// share their values, so one set serves both:
// - FILE_WRITE_DATA and FILE_APPEND_DATA change a file's content (and streams); on a folder they are
//   FILE_ADD_FILE and FILE_ADD_SUBDIRECTORY, which put a configuration or a folder of that name there.
// - FILE_WRITE_ATTRIBUTES is enough to set a reparse point, which turns the object into a link to one of
//   the holder's own; FILE_WRITE_EA writes extended attributes. No standard permission grants either
//   without write access to the data, so refusing them costs nothing.
// - DELETE takes the object away, or renames it, so that another can take its place; FILE_DELETE_CHILD
//   does that to any entry of a folder, whatever the entry's own list says (on a file it means nothing).
// - WRITE_DAC and WRITE_OWNER let the holder grant themselves all of the above.
// - GENERIC_WRITE and GENERIC_ALL are how inheritable entries carry them until they are inherited.
// Reading, executing, READ_CONTROL and SYNCHRONIZE change nothing; ACCESS_SYSTEM_SECURITY comes only from a
// privilege, never from an entry.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                        FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                        WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The accounts whose changes the service takes: SYSTEM, which the service runs as; the Administrators, who
// can run anything as SYSTEM anyway; TrustedInstaller, which owns the system's own files; and the account
// this process runs as, which installs the service or runs its commands with its own rights, and, for a
// service, the account that installed it.
bool isTrusted(std::string_view sid, std::span<const std::string> ownAccountSids) {
  return sid == kSystem || sid == kAdministrators || sid == kTrustedInstaller ||
         std::find(ownAccountSids.begin(), ownAccountSids.end(), sid) != ownAccountSids.end();
}

// Whether the entry lets its account change the object, or, on a folder, what is created in it. An entry
// marked inherit-only does not apply to the object itself, but a folder's object- or container-inherit
// entry is copied onto every file or folder later created in it: a configuration saved anew by an editor
// that writes a new file and renames it, say. So a folder's inheritable grant counts as much as its own.
// Deny entries are not weighed against grants: they can only take rights away, so passing over them can
// refuse what a deny would have made safe, never accept what is unsafe.
bool grantsChange(const AccessEntry& entry, bool isFolder) {
  if (!entry.allows || (entry.rights & kChangingRights) == 0) return false;
  const bool appliesToObject = (entry.flags & INHERIT_ONLY_ACE) == 0;
  const bool passedOn = isFolder && (entry.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0;
  return appliesToObject || passedOn;
}

// The stand-ins only ever reach the owner or whoever creates something in the folder, and the checks of the
// owner and of the rights to create keep both to trusted accounts. CREATOR GROUP is judged like any
// account: it passes rights to the creator's primary group, which may hold every user.
bool isAtFault(const AccessEntry& entry, bool isFolder, std::span<const std::string> ownAccountSids) {
  const std::string_view sid = entry.account.sid;
  if (isTrusted(sid, ownAccountSids) || sid == kCreatorOwner || sid == kOwnerRights) return false;
  return grantsChange(entry, isFolder);
}

Error refusal(const std::string& path, std::string_view fault, std::string_view fix) {
  return Error{path + " " + std::string(fault) +
               ": a service takes only what administrators alone may change (" + std::string(fix) + ")"};
}

std::string icacls(const std::string& path, std::string_view arguments) {
  return "icacls \"" + path + "\" " + std::string(arguments);
}

// What no list and an owner outside the trusted accounts leave wrong, whatever the entries say.
std::expected<void, Error> checkOwnerAndList(const std::string& path, const ObjectSecurity& security,
                                             std::span<const std::string> ownAccountSids) {
  if (!security.entries) {
    // A list of SYSTEM and the Administrators alone, protected from what the parent folder passes on.
    const std::string_view rights = security.isFolder ? "(OI)(CI)F" : "F";
    return std::unexpected(
        refusal(path, "has no access list, which lets everyone change it",
                icacls(path, "/inheritance:r /grant:r *" + std::string(kSystem) + ":" + std::string(rights) +
                                 " *" + std::string(kAdministrators) + ":" + std::string(rights))));
  }
  // The owner may always change the access list, whatever it says (an OWNER RIGHTS entry can take that
  // away, which is not weighed here: the owner has to be trusted).
  if (security.owner && !isTrusted(security.owner->sid, ownAccountSids)) {
    return std::unexpected(
        refusal(path, "is owned by " + security.owner->name + ", who may always change who can write it",
                icacls(path, "/setowner *" + std::string(kAdministrators))));
  }
  return {};
}

// How to take `fault`'s rights away. icacls removes every grant of the account at once, but only those the
// object holds itself: entries it inherits go only after inheritance is turned off, which keeps them as its
// own (/inheritance:r would drop the grants to SYSTEM and the Administrators too, when they are inherited as
// well).
std::string takeAway(const std::string& path, const AccessEntry& fault, bool anyInherited) {
  const std::string remove = icacls(path, "/remove:g *" + fault.account.sid);
  return anyInherited ? icacls(path, "/inheritance:d") + ", then " + remove : remove;
}

}  // namespace

std::expected<void, Error> checkChangeableByAdministratorsAlone(const std::string& path,
                                                                const ObjectSecurity& security,
                                                                std::span<const std::string> ownAccountSids) {
  if (auto checked = checkOwnerAndList(path, security, ownAccountSids); !checked) return checked;
  const std::vector<AccessEntry>& entries = *security.entries;
  const auto fault = std::find_if(entries.begin(), entries.end(), [&](const AccessEntry& entry) {
    return isAtFault(entry, security.isFolder, ownAccountSids);
  });
  if (fault == entries.end()) return {};

  const bool appliesToObject = (fault->flags & INHERIT_ONLY_ACE) == 0;
  const bool inherited = (fault->flags & INHERITED_ACE) != 0;
  std::string description = "grants " + fault->account.name + " the right to change " +
                            (appliesToObject ? "it" : "what is created in it");
  if (inherited) description += " through an entry it inherits";
  const bool anyInherited = std::any_of(entries.begin(), entries.end(), [&](const AccessEntry& entry) {
    return entry.account.sid == fault->account.sid && (entry.flags & INHERITED_ACE) != 0 &&
           grantsChange(entry, security.isFolder);
  });
  return std::unexpected(refusal(path, description, takeAway(path, *fault, anyInherited)));
}

std::expected<void, Error> checkFolderAboveChangeableByAdministratorsAlone(
    const std::string& path, const ObjectSecurity& security, std::span<const std::string> ownAccountSids) {
  if (auto checked = checkOwnerAndList(path, security, ownAccountSids); !checked) return checked;
  constexpr ACCESS_MASK kReplacingRights = DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
  const auto replaces = [&](const AccessEntry& entry) {
    const std::string_view sid = entry.account.sid;
    return entry.allows && (entry.rights & kReplacingRights) != 0 && (entry.flags & INHERIT_ONLY_ACE) == 0 &&
           !isTrusted(sid, ownAccountSids) && sid != kCreatorOwner && sid != kOwnerRights;
  };
  const std::vector<AccessEntry>& entries = *security.entries;
  const auto fault = std::find_if(entries.begin(), entries.end(), replaces);
  if (fault == entries.end()) return {};
  std::string description =
      "grants " + fault->account.name + " the right to rename or remove it or what is in it";
  if ((fault->flags & INHERITED_ACE) != 0) description += " through an entry it inherits";
  const bool anyInherited = std::any_of(entries.begin(), entries.end(), [&](const AccessEntry& entry) {
    return entry.account.sid == fault->account.sid && (entry.flags & INHERITED_ACE) != 0 && replaces(entry);
  });
  return std::unexpected(refusal(path, description, takeAway(path, *fault, anyInherited)));
}

}  // namespace tarnwick::platform
