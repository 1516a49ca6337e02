/*
 * Judges owners and permission bits that the caller has already read, without touching the file
 * system itself. The chain walk starts at the root, hands each folder to the single-path check
 * unless a sticky bit may excuse it, and ends at the first refusal.
 */
#include "platform/write_access.h"

#include <cstdio>

namespace tarnwick::platform {

namespace {

constexpr unsigned kWritableByGroupOrOthers = 022;
constexpr unsigned kSticky = 01000;

// The mask caps the value at four octal digits, so the text always fits the buffer: 0644 gives
// "0644", 01777 gives "1777".
std::string modeText(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

std::string ownerText(const PosixOwnership& ownership) {
  return ownership.ownerName + " (uid " + std::to_string(ownership.owner) + ")";
}

}  // namespace

std::expected<void, Error> checkOwnedByRootAlone(const std::string& path, const PosixOwnership& ownership) {
  if (ownership.owner == 0 && (ownership.mode & kWritableByGroupOrOthers) == 0) return {};
  return std::unexpected(
      Error{path + " is owned by " + ownerText(ownership) + " with mode " + modeText(ownership.mode) +
            ": a service run by root takes only what root owns and nobody else may write (chown root " +
            path + "; chmod go-w " + path + ")"});
}

std::expected<void, Error> checkFolderChain(const std::vector<ChainFolder>& chain) {
  for (std::size_t index = 0; index < chain.size(); ++index) {
    const ChainFolder& folder = chain[index];
    const unsigned mode = folder.ownership.mode;
    // The last folder has no successor whose owner could be checked, so its sticky bit excuses
    // nothing.
    const bool stickyAbove = index + 1 < chain.size() && (mode & kSticky) != 0;
    if (folder.ownership.owner != 0 || (mode & kWritableByGroupOrOthers) == 0 || !stickyAbove) {
      if (auto checked = checkOwnedByRootAlone(folder.path, folder.ownership); !checked) return checked;
      continue;
    }
    const ChainFolder& next = chain[index + 1];
    // Only the owner matters here; the next pass checks that folder's own mode.
    if (next.ownership.owner == 0) continue;
    return std::unexpected(Error{
        folder.path + " has mode " + modeText(mode) + ": others may write it, and its sticky bit keeps " +
        "them from replacing only what root owns, yet " + next.path + " in it is owned by " +
        ownerText(next.ownership) + ": a service run by root takes only what root owns and nobody else " +
        "may write (chown root " + next.path + ")"});
  }
  return {};
}

}  // namespace tarnwick::platform
