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

// The system's message for the error number alone, e.g. "Resource temporarily unavailable".
Error systemMessage(int errorNumber);

// "OPERATION PATH...: system message" for a failed system call, e.g. "open ./logs/a.log: Permission denied".
Error systemError(std::string_view operation, std::initializer_list<std::string_view> paths, int errorNumber);

}  // namespace tarnwick::platform
