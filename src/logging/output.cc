/*
 * Sends log bytes to standard error, as an output that reports the full length as written and as a
 * callback for failure lines.
 */
#include "logging/output.h"

#include "platform/console.h"

namespace tarnwick::logging {
namespace {

class StandardErrorOutput final : public Output {
 public:
  std::expected<std::size_t, platform::Error> write(std::string_view bytes) override {
    platform::writeStandardError(bytes);
    return bytes.size();
  }
};

}  // namespace

Output& standardErrorOutput() {
  // Created on the first call, and only once even with concurrent callers.
  static StandardErrorOutput* const output = new StandardErrorOutput();  // never destroyed
  return *output;
}

ErrorSink standardErrorSink() {
  return [](std::string_view line) { platform::writeStandardError(line); };
}

}  // namespace tarnwick::logging
