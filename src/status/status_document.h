#pragma once
// The status file's content: one JSON object, its members in order of name, written by the running
// tarnwick and read by `tarnwick --status`. README.md ("Operating it") documents every member.

#include <string>

#include "platform/clock.h"
#include "status/status_board.h"
#include "time/time_zone.h"

namespace tarnwick::status {

// The file's name in the working folder.
inline constexpr char kStatusFile[] = "tarnwick.status";

// The format's version, the file's "version" member; it grows when a member changes its meaning.
inline constexpr int kStatusFormatVersion = 1;

// The document for `snapshot`, written at `written`, with a line end after it. Times are local in `zone`,
// "YYYY-MM-DD HH:MM:SS +hhmm"; a run's duration is its seconds with three decimals.
std::string statusDocument(const StatusSnapshot& snapshot, platform::WallTime written,
                           const time::TimeZone& zone);

}  // namespace tarnwick::status
