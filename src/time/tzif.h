#pragma once
// The compiled IANA zone format (TZif, versions 1 to 4): a zone's transitions between offsets up to some
// year, and, from version 2 on, a rule text for all time after the last transition. Leap-second records
// are read past and ignored; abbreviations and the standard/wall indicators play no part in offsets.

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "time/posix_tz_rule.h"

namespace tarnwick::time {

struct TzifData {
  std::vector<std::chrono::sys_seconds> transitions;  // strictly ascending
  std::vector<std::chrono::seconds> offsetsAfter;     // the offset from each transition on
  std::chrono::seconds offsetBefore{0};               // before the first transition (the first type)
  // From the last transition on (everywhere, without transitions); without it the last offset holds.
  std::optional<PosixTzRule> rule;
};

// The content of a zone file, or none when the bytes are not a complete, consistent TZif file: wrong magic
// or version, counts that do not fit the bytes or each other, a type index out of range, transitions out of
// order, an impossible offset, or a rule text that cannot be read.
std::optional<TzifData> parseTzif(std::string_view bytes);

}  // namespace tarnwick::time
