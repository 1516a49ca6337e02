/*
 * Reads a path's owner and mode for the shared ownership rule, which is applied only when the
 * effective user is root; for anyone else a path passes without being read.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/descriptor_posix.h"
#include "platform/write_access.h"

namespace tarnwick::platform {
namespace {

std::string userName(uid_t user) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  // An unknown user gives a zero result with a null entry, so both are tested; either failure
  // falls back to the number.
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(user);
}

}  // namespace

PosixOwnership ownershipOf(const struct stat& status) {
  // The mask drops the file type bits: 0100644 becomes 0644.
  return {status.st_uid, userName(status.st_uid), status.st_mode & 07777};
}

std::expected<void, Error> checkOnlyAdministratorsCanWrite(const std::string& path) {
  if (geteuid() != 0) return {};
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::unexpected(systemError("stat", {path}, errno));
  return checkOwnedByRootAlone(path, ownershipOf(status));
}

std::expected<std::vector<std::string>, Error> serviceProgramFiles() { return {}; }

}  // namespace tarnwick::platform
