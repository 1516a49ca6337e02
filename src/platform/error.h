#pragma once
// The error value every subsystem hands back beside its result. Its text is shown or logged unchanged.

#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnwick::platform {

struct Error {
  std::string text;

  friend bool operator==(const Error&, const Error&) = default;
};

// "context: inner", the form an error takes when a caller adds what it was doing.
Error withContext(std::string_view context, const Error& inner);

// "OPERATION PATH...: system message" for a failed system call, e.g. "open ./logs/a.log: Permission denied".
// The code is the platform's own: errno on POSIX systems, GetLastError() on Windows, and the message the
// platform's text for it.
Error systemError(std::string_view operation, std::initializer_list<std::string_view> paths, int errorCode);

// The platform's text for its error code alone, as systemError shows it, e.g. "Resource temporarily
// unavailable".
std::string systemMessage(int errorCode);

}  // namespace tarnwick::platform
