#pragma once
// Where the logger's records go, and where logging's own failures are reported.

#include <cstddef>
#include <expected>
#include <functional>
#include <string_view>

#include "platform/error.h"

namespace tarnwick::logging {

// A byte sink with one operation. The logger hands it each record whole, in one call.
class Output {
 public:
  virtual ~Output() = default;
  // Writes the bytes and gives back how many were written, or the error that stopped it.
  virtual std::expected<std::size_t, platform::Error> write(std::string_view bytes) = 0;
};

// Receives the lines in which logging reports its own failures (each ends in a line feed). In the
// program this is standard error; tests collect the lines instead.
using ErrorSink = std::function<void(std::string_view line)>;

// Standard error as an output (its writes never fail) and as an error sink.
Output& standardErrorOutput();
ErrorSink standardErrorSink();

}  // namespace tarnwick::logging
