#include "platform/write_access.h"

#include <cstdio>

namespace tarnwick::platform {

std::expected<void, Error> checkOwnedByRootAlone(const std::string& path, const PosixOwnership& ownership) {
  constexpr unsigned kWritableByGroupOrOthers = 022;
  if (ownership.owner == 0 && (ownership.mode & kWritableByGroupOrOthers) == 0) return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", ownership.mode & 07777);
  return std::unexpected(
      Error{path + " is owned by " + ownership.ownerName + " (uid " + std::to_string(ownership.owner) +
            ") with mode " + mode +
            ": a service run by root takes only what root owns and nobody else may write (chown root " +
            path + "; chmod go-w " + path + ")"});
}

}  // namespace tarnwick::platform
