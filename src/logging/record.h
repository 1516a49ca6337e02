#pragma once
// The encoding of one log record: {"level":"…","msg":"…","time":"YYYY-MM-DD HH:MM:SS"} and a line feed,
// compact, with the members in ascending order of name.

#include <chrono>
#include <string>
#include <string_view>

#include "logging/logger.h"

namespace tarnwick::logging {

// Appends the text as a JSON string, quotes included. Valid UTF-8 is copied unchanged except for the
// characters JSON requires escaped, "<", ">", "&" (\u003c \u003e \u0026) and U+2028/U+2029; every
// byte at which no valid UTF-8 sequence begins becomes one \ufffd.
void appendJsonString(std::string& out, std::string_view text);

// Appends the whole record line for a message logged at the given local wall-clock time, with the extra
// members, if any, among the three in ascending order of name. Their names must differ from those three.
void appendRecord(std::string& out, Level level, std::string_view message, std::chrono::local_seconds time,
                  ExtraMembers extra = {});

}  // namespace tarnwick::logging
