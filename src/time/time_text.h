#pragma once
// Dates and times as text, for every place that shows one: the time of a log record, the conversions of a
// log file name and the activation times that tarnwick-calendar lists. The writers put their digits
// straight into the caller's buffer and return the end of what they wrote, so a text costs no allocation,
// no locale and no stream.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "time/civil_date.h"

namespace tarnwick::time {

CivilTime civilTimeOf(std::chrono::local_seconds time);

// Enough room for the longest text of any one writer below: a date and time of the farthest year the
// seconds can reach, with an offset of the largest size.
inline constexpr std::size_t kTimeTextCapacity = 48;

// Years are written with at least four digits, and a minus sign before them for a year before year 0;
// every other number field has its fixed width, zero-padded.

// "YYYY-MM-DD HH:MM:SS".
char* writeDateTime(char* out, std::chrono::local_seconds time);

// "YYYY-MM-DD HH:MM:SS ±hhmm": the instant as wall-clock time at the given offset, then the offset. An
// offset with seconds (local mean time in early zone history) shows its whole minutes and keeps its sign.
// The instant moved by the offset must stay within the range of the seconds.
char* writeZonedDateTime(char* out, std::chrono::sys_seconds instant, std::chrono::seconds offset);

// The strftime-style conversions that log file names may use. Names of months and days are the English
// ones, so that a text never depends on a locale.
inline constexpr std::string_view kTimeConversions = "YyCmdejHIMSpFTDRbhBaAuwnt%";

// Writes one conversion of kTimeConversions; any other character writes nothing.
char* writeTimeConversion(char* out, char conversion, const CivilTime& time);

}  // namespace tarnwick::time
