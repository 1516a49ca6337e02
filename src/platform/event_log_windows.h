#pragma once
// The Application event log, where a Windows service's failures show beside those of the rest of the
// system: the door the service reports through and the installation registers its source through.

#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace tarnwick::platform {

// The one source every service of this program reports under, whatever its service's name.
inline constexpr std::string_view kEventSource = "tarnwick";

enum class EventType { kError, kInformation };

class EventLog {
 public:
  virtual ~EventLog() = default;

  // Registers the source with `messageFile` (a program's full path) as the file that holds its messages'
  // text; a registration there is already is replaced.
  virtual std::expected<void, Error> registerSource(const std::string& messageFile) = 0;
  // Removes the source's registration; one that is not registered counts as removed.
  virtual std::expected<void, Error> removeSource() = 0;
  // Reports one event with `message` as its text. Nothing is told of a failure: nothing could report it.
  virtual void report(EventType type, std::string_view message) = 0;
};

// The system's Application event log.
EventLog& applicationEventLog();

}  // namespace tarnwick::platform
