#pragma once
// For tests: sets or removes an environment variable for the life of an object and puts the old state
// back afterwards. The change is made where the program reads the environment (platform::environmentVariable)
// and where child processes inherit it from.

#include <optional>
#include <string>

#include "platform/environment.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/utf16_windows.h"
#else
#include <stdlib.h>
#endif

namespace tarnwick::testing {

// Sets the variable to `value`, or removes it when there is none. An empty value stays a set, empty
// variable on both platforms.
inline void setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // The process environment itself, which GetEnvironmentVariableW and CreateProcessW use; the C runtime's
  // copy (getenv) is not what the program reads.
  const std::wstring wideValue = value ? platform::wideFromUtf8(*value) : std::wstring();
  SetEnvironmentVariableW(platform::wideFromUtf8(name).c_str(), value ? wideValue.c_str() : nullptr);
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), saved_(platform::environmentVariable(name_)) {
    setEnvironmentVariable(name_, value);
  }
  ~ScopedEnvironmentVariable() { setEnvironmentVariable(name_, saved_); }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace tarnwick::testing
