#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access_list_windows.h"
#include "platform/owned_handle_windows.h"
#include "platform/service_manager_windows.h"
#include "platform/service_windows.h"
#include "platform/utf16_windows.h"
#include "platform/write_access.h"
#include "platform/write_access_windows.h"

namespace tarnwick::platform {
namespace {

struct LocalMemoryRelease {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalMemoryRelease>;

Error lastError(std::string_view operation, std::initializer_list<std::string_view> paths) {
  return systemError(operation, paths, static_cast<int>(GetLastError()));
}

std::string sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unreadable SID";
  const LocalMemory<wchar_t> owned(text);
  return utf8FromWide(text);
}

// The account as icacls and the security dialogs show it; its SID when it has no name here (an account
// removed since, or one of a domain that cannot be reached).
Account accountOf(PSID sid) {
  Account account{sidText(sid), {}};
  DWORD nameLength = 0;
  DWORD domainLength = 0;
  SID_NAME_USE use{};
  LookupAccountSidW(nullptr, sid, nullptr, &nameLength, nullptr, &domainLength, &use);
  std::wstring name(nameLength, L'\0');
  std::wstring domain(domainLength, L'\0');
  if (nameLength == 0 ||
      !LookupAccountSidW(nullptr, sid, name.data(), &nameLength, domain.data(), &domainLength, &use)) {
    account.name = account.sid;
    return account;
  }
  name.resize(nameLength);
  domain.resize(domainLength);
  account.name = domain.empty() ? utf8FromWide(name) : utf8FromWide(domain) + "\\" + utf8FromWide(name);
  return account;
}

// The entries as the decision needs them. An allow entry with a condition counts as granting, since the
// condition may hold. Object entries belong to directory service objects, not files: a list that holds one
// (or a kind newer than these) is not understood, and so not trusted.
std::expected<std::vector<AccessEntry>, Error> entriesOf(const std::string& path, PACL list) {
  std::vector<AccessEntry> entries;
  for (DWORD index = 0; index < list->AceCount; ++index) {
    void* ace = nullptr;
    if (!GetAce(list, index, &ace)) return std::unexpected(lastError("GetAce", {path}));
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
      case ACCESS_DENIED_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_ACE_TYPE: {
        // The four share the layout of the plain allow entry up to the SID.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        const bool allows =
            header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
        entries.push_back({accountOf(&allowed->SidStart), allowed->Mask, allows, header->AceFlags});
        break;
      }
      default:
        return std::unexpected(Error{path + " has an access entry of a kind not known here (type " +
                                     std::to_string(header->AceType) +
                                     "), which may let others change it: a service takes only what "
                                     "administrators alone may change"});
    }
  }
  return entries;
}

}  // namespace

std::expected<ObjectSecurity, Error> securityOf(HANDLE object, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(object, &information)) return std::unexpected(lastError("stat", {path}));
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result =
      GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &list, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) {
    return std::unexpected(systemError("GetSecurityInfo", {path}, static_cast<int>(result)));
  }
  const LocalMemory<void> ownedDescriptor(descriptor);

  ObjectSecurity security;
  security.isFolder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (owner != nullptr) security.owner = accountOf(owner);
  if (list != nullptr) {
    auto entries = entriesOf(path, list);
    if (!entries) return std::unexpected(entries.error());
    security.entries = std::move(*entries);
  }
  return security;
}

std::expected<std::vector<std::string>, Error> trustedOwnAccounts() {
  const auto user = ownAccountSid();
  if (!user) return std::unexpected(user.error());
  // A service runs as SYSTEM, and takes too what the administrator who installed it may change, as the
  // installation did.
  std::vector<std::string> trusted{*user};
  if (const auto service = serviceName()) {
    if (auto installer = installingAccountSid(*service)) trusted.push_back(std::move(*installer));
  }
  return trusted;
}

std::expected<void, Error> checkOnlyAdministratorsCanWrite(const std::string& path) {
  // One handle for the owner, the list and whether it is a folder, so that all three describe the same
  // object; links are followed as when the service opens the path.
  const OwnedHandle object(CreateFileW(wideFromUtf8(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (object.get() == nullptr) return std::unexpected(lastError("open", {path}));
  const auto security = securityOf(object.get(), path);
  if (!security) return std::unexpected(security.error());
  const auto trusted = trustedOwnAccounts();
  if (!trusted) return std::unexpected(trusted.error());
  return checkChangeableByAdministratorsAlone(path, *security, *trusted);
}

}  // namespace tarnwick::platform
