// Who may change what a service runs, on Windows: the rule over access lists as Windows machines hold them,
// then the whole check on files and folders of this machine.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/access_list_windows.h"
#include "platform/owned_handle_windows.h"
#include "platform/utf16_windows.h"
#include "platform/write_access.h"
#include "testing/file_system_testing.h"

namespace tarnwick::platform {
namespace {

// An account is a SID with the name the system shows for it. Messages print the name, as in
// "grants BUILTIN\Users", while the suggested icacls commands take the SID behind an asterisk, as
// in *S-1-5-32-545, which works on a Windows of any display language.
const Account kSystem{"S-1-5-18", "NT AUTHORITY\\SYSTEM"};
const Account kAdministrators{"S-1-5-32-544", "BUILTIN\\Administrators"};
// Like SYSTEM and the Administrators, this account is absent from kOwnUser and still expected to
// pass as owner and as holder of full control, so the check has to know its SID by itself.
const Account kTrustedInstaller{"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                "NT SERVICE\\TrustedInstaller"};
const Account kUsers{"S-1-5-32-545", "BUILTIN\\Users"};
const Account kAuthenticatedUsers{"S-1-5-11", "NT AUTHORITY\\Authenticated Users"};
const Account kEveryone{"S-1-1-0", "Everyone"};
// Appears just once, with read and execute on a folder under Program Files. That case is accepted:
// an account outside the trusted ones does no harm as long as its rights change nothing.
const Account kAllApplicationPackages{"S-1-15-2-1",
                                      "APPLICATION PACKAGE AUTHORITY\\ALL APPLICATION PACKAGES"};
// A placeholder: when something is created in the folder, Windows puts the creator's SID in its
// place. Whoever gains the right therefore already owns the new object, which is why the cases
// accept it as an inherit-only entry.
const Account kCreatorOwner{"S-1-3-0", "CREATOR OWNER"};
// Also a placeholder, but replaced by the creator's primary group, which can hold other accounts
// than the creator. The cases therefore refuse what they accept for CREATOR OWNER.
const Account kCreatorGroup{"S-1-3-1", "CREATOR GROUP"};
// Stands for whoever owns the object at the time, so it is only as trustworthy as the owner. The
// cases that grant it full control have a trusted owner, kAdministrators or kAlice.
const Account kOwnerRights{"S-1-3-4", "OWNER RIGHTS"};
// The account the checking process runs as, the account that installed the service, and another one of
// the same machine.
const Account kAlice{"S-1-5-21-1004336348-1177238915-682003330-1001", "DESKTOP-7\\alice"};
// Trusted only because its SID is in kOwnUser; the "admin" in its name counts for nothing.
const Account kInstaller{"S-1-5-21-1004336348-1177238915-682003330-1004", "DESKTOP-7\\admin"};
// Differs from kAlice in the last number of the SID alone and is not in kOwnUser. A check that
// compared only the machine's part of a SID would accept it, and the cases with kBob would fail.
const Account kBob{"S-1-5-21-1004336348-1177238915-682003330-1002", "DESKTOP-7\\bob"};
// An account removed since it was granted, which the system can no longer name.
const Account kRemoved{"S-1-5-21-1004336348-1177238915-682003330-1003",
                       "S-1-5-21-1004336348-1177238915-682003330-1003"};
// The trusted accounts handed to the checks of the table tests, by SID and not by name. kBob and
// kRemoved are left out on purpose: the cases need accounts of the same machine that are refused.
const std::vector<std::string> kOwnUser = {kAlice.sid, kInstaller.sid};

// The standard permissions as icacls shows them.
constexpr ACCESS_MASK kFull = 0x1f01ff;         // F
// Full control without FILE_DELETE_CHILD (0x40), WRITE_DAC (0x40000) and WRITE_OWNER (0x80000). It
// still holds DELETE (0x10000), and so it is refused even for a folder above, where adding files
// alone is accepted.
constexpr ACCESS_MASK kModify = 0x1301bf;       // M
// Made of reading and executing bits only: 0xa9 is read data, read extended attributes, execute
// and read attributes, and 0x120000 adds READ_CONTROL and SYNCHRONIZE. No bit of it changes the
// object, so it must pass for whichever account holds it.
constexpr ACCESS_MASK kReadExecute = 0x1200a9;  // RX
// SYNCHRONIZE (0x100000) on top of 0x116, which is write data, append data, write extended
// attributes and write attributes. DELETE is not part of it.
constexpr ACCESS_MASK kWrite = 0x100116;        // W
// What a folder under ProgramData gives its users: (WD,AD,WEA,WA).
constexpr ACCESS_MASK kAddAndWriteAttributes = 0x116;

// Without INHERIT_ONLY_ACE the entry counts for the folder itself as well as for the files and
// subfolders created in it.
constexpr BYTE kThisFolderAndBelow = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
// INHERIT_ONLY_ACE takes the folder itself out: the entry grants nothing on the object that
// carries it and only passes on to new files and subfolders. The two checks differ here, since the
// one for a folder above ignores such entries.
constexpr BYTE kBelowOnly = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE;

// With the default flags of 0 the entry is the object's own, not inherited, and passes nothing on.
// INHERITED_ACE in the flags is what makes a case expect "through an entry it inherits" in the
// message.
AccessEntry allow(const Account& account, ACCESS_MASK rights, BYTE flags = 0) {
  return {account, rights, true, flags};
}
// Differs from allow() only in the third field, which marks the entry as denying.
AccessEntry deny(const Account& account, ACCESS_MASK rights, BYTE flags = 0) {
  return {account, rights, false, flags};
}

// An empty vector here is a list that grants nobody anything, which is accepted. The NULL list
// that lets everyone in is std::nullopt instead, so those cases build their ObjectSecurity by
// hand.
ObjectSecurity file(const Account& owner, std::vector<AccessEntry> entries) {
  return {false, owner, std::move(entries)};
}
// The first field is what tells a folder from a file. It decides whether inherit-only entries
// matter, and whether the command for a NULL list adds (OI)(CI).
ObjectSecurity folder(const Account& owner, std::vector<AccessEntry> entries) {
  return {true, owner, std::move(entries)};
}

// A folder an administrator made under C:\, inheriting what C:\ passes on.
ObjectSecurity folderMadeUnderTheSystemDrive() {
  // Authenticated Users has two entries, one for the folder itself and one for what is created
  // below. The one for the folder comes first, so the message says "the right to change it" and
  // not "what is created in it". Three tests share this list; a change of its order or flags shows
  // in their expected texts.
  return folder(kAdministrators, {
                                     allow(kAdministrators, kFull, INHERITED_ACE | kThisFolderAndBelow),
                                     allow(kSystem, kFull, INHERITED_ACE | kThisFolderAndBelow),
                                     allow(kUsers, kReadExecute, INHERITED_ACE | kThisFolderAndBelow),
                                     allow(kAuthenticatedUsers, kModify, INHERITED_ACE),
                                     allow(kAuthenticatedUsers, kModify, INHERITED_ACE | kBelowOnly),
                                     allow(kCreatorOwner, GENERIC_ALL, INHERITED_ACE | kBelowOnly),
                                 });
}

// What the dialogue of the service sees in each case: accepted, or refused with the account at fault named.
TEST(CheckChangeableByAdministratorsAlone, TakesOnlyWhatNoOtherAccountMayChange) {
  // A case holds only part of the message, so that this table settles who is refused and why. The
  // exact wording is the matter of SaysWhoMayChangeItAndHowToTakeThatAway.
  struct Case {
    const char* what;
    ObjectSecurity security;
    std::string refusedWith;  // a part of the error; empty when accepted
  };
  // Denials earn no credit, even ahead of a grant. In the case that denies kWrite and then allows
  // kModify, taking 0x100116 out of 0x1301bf still leaves DELETE (0x10000), so Users could remove
  // the file. Inherit-only entries count only on a folder, and only with OBJECT_INHERIT_ACE or
  // CONTAINER_INHERIT_ACE to pass them on: kFull for Users with INHERIT_ONLY_ACE alone is
  // accepted.
  const Case cases[] = {
      {"Users may modify the file", file(kAdministrators, {allow(kSystem, kFull), allow(kUsers, kModify)}),
       "grants BUILTIN\\Users the right to change it"},
      {"Authenticated Users may read and execute",
       file(kAdministrators, {allow(kAdministrators, kFull), allow(kAuthenticatedUsers, kReadExecute)}), ""},
      {"Administrators, SYSTEM and TrustedInstaller have full control",
       file(kTrustedInstaller,
            {allow(kAdministrators, kFull), allow(kSystem, kFull), allow(kTrustedInstaller, kFull)}),
       ""},
      {"Users may write through an entry the file inherits",
       file(kAdministrators, {allow(kSystem, kFull, INHERITED_ACE), allow(kUsers, kWrite, INHERITED_ACE)}),
       "grants BUILTIN\\Users the right to change it through an entry it inherits"},
      {"a NULL access list", {false, kAdministrators, std::nullopt}, "has no access list"},
      {"the account this process runs as owns the file and has full control",
       file(kAlice, {allow(kAlice, kFull), allow(kSystem, kFull)}), ""},
      {"the account that installed the service owns the file and has full control",
       file(kInstaller, {allow(kInstaller, kFull), allow(kSystem, kFull)}), ""},
      {"another user has full control", file(kAdministrators, {allow(kBob, kFull)}),
       "grants DESKTOP-7\\bob the right"},
      {"another user owns the file, with no right granted", file(kBob, {allow(kSystem, kFull)}),
       "is owned by DESKTOP-7\\bob"},
      {"the file names no owner", {false, std::nullopt, std::vector{allow(kSystem, kFull)}}, ""},
      {"an empty access list: nobody but the owner", file(kSystem, {}), ""},
      {"Everyone may change the permissions and nothing else",
       file(kAdministrators, {allow(kEveryone, WRITE_DAC)}), "grants Everyone the right"},
      {"Users hold GENERIC_WRITE", file(kAdministrators, {allow(kUsers, GENERIC_WRITE)}),
       "grants BUILTIN\\Users the right"},
      {"an inherit-only entry of a file applies to nothing",
       file(kAdministrators, {allow(kSystem, kFull), allow(kUsers, kModify, kBelowOnly)}), ""},
      {"a folder passes Users the right to modify its new files",
       folder(kAdministrators,
              {allow(kSystem, kFull), allow(kUsers, kModify, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE)}),
       "grants BUILTIN\\Users the right to change what is created in it"},
      {"a folder passes Users the right to modify its new subfolders",
       folder(kAdministrators, {allow(kUsers, kModify, CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE)}),
       "grants BUILTIN\\Users the right to change what is created in it"},
      {"an inherit-only entry that passes nothing on",
       folder(kAdministrators, {allow(kUsers, kFull, INHERIT_ONLY_ACE)}), ""},
      {"a deny entry alone", file(kAdministrators, {deny(kUsers, kFull)}), ""},
      {"a deny entry before a grant does not make the grant safe",
       file(kAdministrators, {deny(kUsers, kWrite), allow(kUsers, kModify)}),
       "grants BUILTIN\\Users the right"},
      {"CREATOR OWNER passes full control to whoever creates something in the folder",
       folder(kAdministrators, {allow(kSystem, kFull), allow(kCreatorOwner, GENERIC_ALL, kBelowOnly)}), ""},
      {"CREATOR GROUP passes it to the creator's primary group",
       folder(kAdministrators, {allow(kCreatorGroup, GENERIC_ALL, kBelowOnly)}),
       "grants CREATOR GROUP the right"},
      {"OWNER RIGHTS stands for an owner that is trusted",
       file(kAdministrators, {allow(kOwnerRights, kFull)}), ""},
      {"the first account at fault is the one named",
       file(kAdministrators,
            {allow(kUsers, kReadExecute), allow(kEveryone, kModify), allow(kUsers, kModify)}),
       "grants Everyone the right"},
      {"a folder made under C:\\", folderMadeUnderTheSystemDrive(),
       "grants NT AUTHORITY\\Authenticated Users the right to change it through an entry it inherits"},
      {"the same folder once its inheritance is off and Authenticated Users removed",
       folder(
           kAdministrators,
           {allow(kAdministrators, kFull, kThisFolderAndBelow), allow(kSystem, kFull, kThisFolderAndBelow),
            allow(kUsers, kReadExecute, kThisFolderAndBelow), allow(kCreatorOwner, GENERIC_ALL, kBelowOnly)}),
       ""},
      {"a configuration an administrator made in a folder under C:\\",
       file(kAdministrators,
            {allow(kAdministrators, kFull, INHERITED_ACE), allow(kSystem, kFull, INHERITED_ACE),
             allow(kUsers, kReadExecute, INHERITED_ACE), allow(kAuthenticatedUsers, kModify, INHERITED_ACE)}),
       "grants NT AUTHORITY\\Authenticated Users the right to change it through an entry it inherits"},
      {"a folder made under Program Files",
       folder(
           kAdministrators,
           {allow(kTrustedInstaller, kFull, INHERITED_ACE),
            allow(kTrustedInstaller, GENERIC_ALL, INHERITED_ACE | kBelowOnly),
            allow(kSystem, kModify, INHERITED_ACE), allow(kSystem, GENERIC_ALL, INHERITED_ACE | kBelowOnly),
            allow(kAdministrators, kModify, INHERITED_ACE),
            allow(kAdministrators, GENERIC_ALL, INHERITED_ACE | kBelowOnly),
            allow(kUsers, kReadExecute, INHERITED_ACE | kThisFolderAndBelow),
            allow(kAllApplicationPackages, kReadExecute, INHERITED_ACE | kThisFolderAndBelow),
            allow(kCreatorOwner, GENERIC_ALL, INHERITED_ACE | kBelowOnly)}),
       ""},
      {"a folder made under ProgramData, where users may add files",
       folder(kSystem, {allow(kSystem, kFull, INHERITED_ACE | kThisFolderAndBelow),
                        allow(kAdministrators, kFull, INHERITED_ACE | kThisFolderAndBelow),
                        allow(kUsers, kReadExecute, INHERITED_ACE | kThisFolderAndBelow),
                        allow(kUsers, kAddAndWriteAttributes, INHERITED_ACE | CONTAINER_INHERIT_ACE)}),
       "grants BUILTIN\\Users the right to change it through an entry it inherits"},
  };
  // The same path serves files and folders, because the kind comes from the security passed in and
  // not from the path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto checked = checkChangeableByAdministratorsAlone("C:\\jobs", c.security, kOwnUser);
    // The empty text has to be told apart first: find("") succeeds in any string, so the branch
    // below could not express acceptance.
    if (c.refusedWith.empty()) {
      // The streamed part runs only when the expectation fails, that is, when there is an error to
      // read. On an accepted result error() must not be called.
      EXPECT_TRUE(checked.has_value()) << checked.error().text;
    } else {
      // Has to be an ASSERT, since the next line reads error(), which exists only on a refusal. It
      // ends the test at the first case wrongly accepted, so later cases are not reported in that
      // run.
      ASSERT_FALSE(checked.has_value());
      EXPECT_NE(checked.error().text.find(c.refusedWith), std::string::npos) << checked.error().text;
    }
  }
}

// Each right that changes the object refuses it on its own, and no other right does.
TEST(CheckChangeableByAdministratorsAlone, RefusesEveryRightThatChangesTheObjectAndNoOther) {
  // The slashed names are single bits with two meanings: FILE_WRITE_DATA on a file is the right to
  // add a file on a folder. The generic rights are bits of their own, so a check that looked only
  // for the specific write bits would miss GENERIC_WRITE and GENERIC_ALL. A right that is added to
  // the check's list belongs in this table too.
  const struct {
    const char* right;
    ACCESS_MASK mask;
    bool changes;
  } rights[] = {
      {"write data / add file", FILE_WRITE_DATA, true},
      {"append data / add subdirectory", FILE_APPEND_DATA, true},
      {"write extended attributes", FILE_WRITE_EA, true},
      {"write attributes", FILE_WRITE_ATTRIBUTES, true},
      {"delete child", FILE_DELETE_CHILD, true},
      {"delete", DELETE, true},
      {"change permissions", WRITE_DAC, true},
      {"take ownership", WRITE_OWNER, true},
      {"generic write", GENERIC_WRITE, true},
      {"generic all", GENERIC_ALL, true},
      {"read data / list folder", FILE_READ_DATA, false},
      {"read extended attributes", FILE_READ_EA, false},
      {"execute / traverse", FILE_EXECUTE, false},
      {"read attributes", FILE_READ_ATTRIBUTES, false},
      {"read permissions", READ_CONTROL, false},
      {"synchronize", SYNCHRONIZE, false},
      {"generic read", GENERIC_READ, false},
      {"generic execute", GENERIC_EXECUTE, false},
      {"read and execute", kReadExecute, false},
  };
  for (const auto& right : rights) {
    SCOPED_TRACE(right.right);
    // Both kinds must give the same answer for a right, even for FILE_DELETE_CHILD, which is of
    // use only on a folder.
    for (const bool isFolder : {false, true}) {
      // The owner is trusted and the single entry has no flags, so the right under test is the
      // only thing that can cause a refusal.
      const ObjectSecurity security{isFolder, kAdministrators, std::vector{allow(kUsers, right.mask)}};
      // Comparing with !right.changes tests both directions at once: a changing right that slips
      // through fails, and so does a harmless one that is refused.
      EXPECT_EQ(checkChangeableByAdministratorsAlone("C:\\jobs", security, kOwnUser).has_value(),
                !right.changes)
          << (isFolder ? "folder" : "file");
    }
  }
}

// The whole line the service's log shows: the path, the account and the command that puts it right.
TEST(CheckChangeableByAdministratorsAlone, SaysWhoMayChangeItAndHowToTakeThatAway) {
  // Ends with an open parenthesis; a case adds its command and the closing one.
  const std::string tail = ": a service takes only what administrators alone may change (";
  // Inherited entries cannot be removed from the object itself, hence /inheritance:d first, which
  // turns them into own entries that /remove:g can take away. In the case with an own kWrite and
  // an inherited kModify, the message speaks of the own entry, as it comes first, but the command
  // must still start with /inheritance:d or the Modify would stay. For a NULL list there is
  // nothing to remove, so the command builds a new list for SYSTEM and the Administrators.
  const struct {
    const char* what;
    std::string path;
    ObjectSecurity security;
    std::string error;
  } cases[] = {
      {"an entry of the file's own", "C:\\jobs\\config.json",
       file(kAdministrators, {allow(kSystem, kFull), allow(kUsers, kModify)}),
       "C:\\jobs\\config.json grants BUILTIN\\Users the right to change it" + tail +
           "icacls \"C:\\jobs\\config.json\" /remove:g *S-1-5-32-545)"},
      {"an inherited entry goes once inheritance is off, which keeps the other entries", "C:\\jobs",
       folderMadeUnderTheSystemDrive(),
       "C:\\jobs grants NT AUTHORITY\\Authenticated Users the right to change it through an entry it "
       "inherits" +
           tail + "icacls \"C:\\jobs\" /inheritance:d, then icacls \"C:\\jobs\" /remove:g *S-1-5-11)"},
      {"an own entry named first, an inherited one of the same account after it", "C:\\jobs",
       folder(kAdministrators, {allow(kUsers, kWrite), allow(kUsers, kModify, INHERITED_ACE)}),
       "C:\\jobs grants BUILTIN\\Users the right to change it" + tail +
           "icacls \"C:\\jobs\" /inheritance:d, then icacls \"C:\\jobs\" /remove:g *S-1-5-32-545)"},
      {"a right passed on to what is created in the folder", "D:\\tarnwick",
       folder(kAdministrators, {allow(kEveryone, kModify, kBelowOnly)}),
       "D:\\tarnwick grants Everyone the right to change what is created in it" + tail +
           "icacls \"D:\\tarnwick\" /remove:g *S-1-1-0)"},
      {"an account the system cannot name", "C:\\jobs\\config.json",
       file(kAdministrators, {allow(kRemoved, kFull)}),
       "C:\\jobs\\config.json grants S-1-5-21-1004336348-1177238915-682003330-1003 the right to change it" +
           tail +
           "icacls \"C:\\jobs\\config.json\" /remove:g *S-1-5-21-1004336348-1177238915-682003330-1003)"},
      {"an owner who is not trusted", "C:\\jobs\\config.json", file(kBob, {allow(kSystem, kFull)}),
       "C:\\jobs\\config.json is owned by DESKTOP-7\\bob, who may always change who can write it" + tail +
           "icacls \"C:\\jobs\\config.json\" /setowner *S-1-5-32-544)"},
      {"a file with a NULL access list",
       "C:\\jobs\\config.json",
       {false, kAdministrators, std::nullopt},
       "C:\\jobs\\config.json has no access list, which lets everyone change it" + tail +
           "icacls \"C:\\jobs\\config.json\" /inheritance:r /grant:r *S-1-5-18:F *S-1-5-32-544:F)"},
      {"a folder with a NULL access list, whose new entries must reach its files too",
       "C:\\jobs",
       {true, kAdministrators, std::nullopt},
       "C:\\jobs has no access list, which lets everyone change it" + tail +
           "icacls \"C:\\jobs\" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto checked = checkChangeableByAdministratorsAlone(c.path, c.security, kOwnUser);
    ASSERT_FALSE(checked.has_value());
    // Compares the whole text, because an administrator may paste the command as it stands: a
    // missing quote or asterisk would break it.
    EXPECT_EQ(checked.error().text, c.error);
  }
}

// The SID of the account this test runs as, in text.
std::string ownUserSid() {
  // Failures are reported with EXPECT, because the ASSERT macros return without a value and so
  // cannot be used in a function that returns a string.
  OwnedHandle token;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out()));
  // The call writes a TOKEN_USER and, behind it in the same buffer, the SID its pointer refers to.
  // A SID takes at most 68 bytes (8 and 15 times 4), so with the 16 of the structure on 64-bit
  // Windows 84 are enough. The alignment is what allows the cast to TOKEN_USER below.
  alignas(TOKEN_USER) unsigned char user[256];
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token.get(), TokenUser, user, sizeof user, &size));
  // Allocated by ConvertSidToStringSidW and owned by this function afterwards, to be released with
  // LocalFree once the text has been converted.
  wchar_t* text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text));
  const std::string sid = utf8FromWide(text);
  LocalFree(text);
  return sid;
}

// Gives `path` the access list of `sddl` (e.g. "D:P(A;;FA;;;SY)"), protected from what its folder passes on.
void setAccessList(const std::string& path, const std::string& sddl) {
  // One block allocated by the conversion, to be released with LocalFree. The access list taken
  // from it below points into this block and is no copy.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // An ASSERT in a helper leaves only the helper: the calling test goes on to its check and
  // reports that result as well.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(wideFromUtf8(sddl).c_str(),
                                                                   SDDL_REVISION_1, &descriptor, nullptr))
      << sddl;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted));
  // A named, writable copy, because SetNamedSecurityInfoW takes a pointer to non-const characters.
  std::wstring widePath = wideFromUtf8(path);
  // Only the list is handed over, not the descriptor, so the "P" of the SDDL text would be lost;
  // PROTECTED_DACL_SECURITY_INFORMATION asks for the same protection. Without it, entries the
  // scratch folder passes on would join the list and could change the verdict. Owner and group are
  // null and not named in the flags, so the owner stays as it is.
  EXPECT_EQ(SetNamedSecurityInfoW(widePath.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, list, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS))
      << sddl;
  // Comes after the list has been set, since the list lies inside this block.
  LocalFree(descriptor);
}

// A folder above a service's folder: others may add to it, as to the root of the system drive, but neither
// rename nor remove what is in it, nor own it or take it over.
TEST(CheckFolderAboveChangeableByAdministratorsAlone, RefusesOnlyWhatCanReplaceTheFolderBelow) {
  struct Case {
    const char* what;
    ObjectSecurity security;
    std::string refusedWith;  // a part of the error; empty when accepted
  };
  // The line runs between adding and replacing. FILE_APPEND_DATA and 0x116 are accepted, while
  // FILE_DELETE_CHILD, DELETE and WRITE_DAC are refused one by one, the last because its holder
  // can grant itself the others. Inherit-only entries are accepted even with kFull, as they do not
  // touch a folder that is already there. The second case spells out the whole message, because
  // "rename or remove it or what is in it" is the wording of this check alone.
  const Case cases[] = {
      {"the system drive's root, where users may add folders",
       folder(
           kTrustedInstaller,
           {allow(kAdministrators, kFull, kThisFolderAndBelow), allow(kSystem, kFull, kThisFolderAndBelow),
            allow(kUsers, kReadExecute, kThisFolderAndBelow), allow(kAuthenticatedUsers, kModify, kBelowOnly),
            allow(kAuthenticatedUsers, FILE_APPEND_DATA), allow(kCreatorOwner, GENERIC_ALL, kBelowOnly)}),
       ""},
      {"a folder made under it, inheriting Modify for Authenticated Users", folderMadeUnderTheSystemDrive(),
       "C:\\srv grants NT AUTHORITY\\Authenticated Users the right to rename or remove it or what is in it "
       "through an entry it inherits: a service takes only what administrators alone may change (icacls "
       "\"C:\\srv\" /inheritance:d, then icacls \"C:\\srv\" /remove:g *S-1-5-11)"},
      {"users may add files and folders and write attributes",
       folder(kAdministrators, {allow(kSystem, kFull), allow(kUsers, kAddAndWriteAttributes)}), ""},
      {"Everyone may remove what is in it", folder(kAdministrators, {allow(kEveryone, FILE_DELETE_CHILD)}),
       "grants Everyone the right to rename or remove it or what is in it"},
      {"Users may rename it", folder(kAdministrators, {allow(kUsers, DELETE)}), "grants BUILTIN\\Users"},
      {"another user may change its list", folder(kAdministrators, {allow(kBob, WRITE_DAC)}),
       "grants DESKTOP-7\\bob"},
      {"another user holds everything", folder(kAdministrators, {allow(kBob, GENERIC_ALL)}),
       "grants DESKTOP-7\\bob"},
      {"another user owns it", folder(kBob, {allow(kSystem, kFull)}), "is owned by DESKTOP-7\\bob"},
      {"a NULL access list", {true, kAdministrators, std::nullopt}, "has no access list"},
      {"what it passes on to new entries alone", folder(kAdministrators, {allow(kUsers, kFull, kBelowOnly)}),
       ""},
      {"the accounts this process trusts may do everything",
       folder(kAlice, {allow(kAlice, kFull), allow(kInstaller, kFull), allow(kOwnerRights, kFull)}), ""},
  };
  for (const Case& c : cases) {
    const auto checked = checkFolderAboveChangeableByAdministratorsAlone("C:\\srv", c.security, kOwnUser);
    if (c.refusedWith.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.what << ": " << checked.error().text;
    } else {
      // Guards the error() below, which may be read only after a refusal.
      ASSERT_FALSE(checked.has_value()) << c.what;
      EXPECT_NE(checked.error().text.find(c.refusedWith), std::string::npos)
          << c.what << ": " << checked.error().text;
    }
  }
}

// The check as the service makes it, on a file and a folder this test owns and gives access lists the way an
// administrator would. Only entries for SYSTEM, the owner and Everyone are used: they are what every system
// the tests run on keeps as given.
TEST(CheckOnlyAdministratorsCanWrite, ReadsTheOwnerAndAccessListOfThePath) {
  const testing::ScratchDirectory scratch;
  scratch.write("jobs/config.json", "{}");
  // This check takes a path and no list of trusted accounts. The lists below grant this account
  // full control, so the accepted cases also prove that the check finds out for itself which
  // account it runs as.
  const std::string own = ownUserSid();
  // The accepted and the refused list of a pair differ only in what WD, here Everyone and not
  // "write data", is granted: FR against FA for the file, FRFX against FA for the folder.
  // Everyone's entry is the object's own, so the expected command has no /inheritance:d step.
  const struct {
    const char* what;
    std::string path;
    std::string sddl;
    std::string error;  // empty when accepted
  } cases[] = {
      {"a file only SYSTEM and its owner may change, everyone may read", scratch / "jobs/config.json",
       "D:P(A;;FA;;;SY)(A;;FA;;;" + own + ")(A;;FR;;;WD)", ""},
      {"a file everyone may change", scratch / "jobs/config.json",
       "D:P(A;;FA;;;SY)(A;;FA;;;" + own + ")(A;;FA;;;WD)",
       scratch / "jobs/config.json" +
           " grants Everyone the right to change it: a service takes only what administrators alone may "
           "change "
           "(icacls \"" +
           scratch / "jobs/config.json" + "\" /remove:g *S-1-1-0)"},
      {"a folder only SYSTEM and its owner may change", scratch / "jobs",
       "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + own + ")(A;OICI;FRFX;;;WD)", ""},
      {"a folder everyone may change", scratch / "jobs",
       "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + own + ")(A;OICI;FA;;;WD)",
       scratch / "jobs" +
           " grants Everyone the right to change it: a service takes only what administrators alone may "
           "change "
           "(icacls \"" +
           scratch / "jobs" + "\" /remove:g *S-1-1-0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the whole list, so a case does not depend on what the one before it left on the
    // same file or folder.
    setAccessList(c.path, c.sddl);
    const auto checked = checkOnlyAdministratorsCanWrite(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error().text;
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().text, c.error);
    }
  }
}

// Something that cannot be opened has no owner or list to judge, and must come back as an error,
// not as a path nobody else may change.
TEST(CheckOnlyAdministratorsCanWrite, APathThatIsNotThereIsAnError) {
  const testing::ScratchDirectory scratch;
  // Named but never written, so opening it is bound to fail.
  const std::string missing = scratch / "config.json";
  const auto checked = checkOnlyAdministratorsCanWrite(missing);
  ASSERT_FALSE(checked.has_value());
  // rfind with position 0 can match only at the very start, which makes this a prefix test. What
  // follows the colon is left out of the comparison and only shown when the test fails.
  EXPECT_EQ(checked.error().text.rfind("open " + missing + ": ", 0), 0u) << checked.error().text;
}

}  // namespace
}  // namespace tarnwick::platform
