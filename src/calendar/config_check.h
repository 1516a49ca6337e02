#pragma once
// tarnwick-calendar's check of a configuration file. It reads the file as tarnwick reads config.json and
// prints what tarnwick would do with it: the model, the exec mode with its shell and the program file the
// search finds now, the warnings about keys it does not know and tasks without a command (see
// config/configuration_warnings.h), the task table, and the next activation times of every accepted task.
// Nothing is started, run or written: the expressions are registered with a scheduler that never runs.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "time/time_zone.h"

namespace tarnwick::calendar {

struct CheckServices {
  platform::FileSystem& fileSystem;  // the file is read through it, and nothing else is done with it
  // The search for a shell's program file (on the machine, platform::findProgram).
  std::function<std::expected<std::string, platform::Error>(std::string_view name)> findProgram;
  const time::TimeZone& zone;  // the times are shown in it
};

enum class CheckVerdict {
  kReady,      // every expression is accepted and the exec mode's shell is found
  kWouldFail,  // a refused expression, an unsupported exec mode or a shell that cannot be found
};

// Checks the configuration file at `path` and hands the report to `emit`, piece by piece, each ending in a
// line feed. The times of each task are its next `count`, the first after `from`. When the file is
// missing, cannot be read, or is not a JSON object (or null), nothing is emitted and the reader's error,
// which names the file, comes back.
std::expected<CheckVerdict, platform::Error> checkConfiguration(
    const std::string& path, platform::WallTime from, std::uint64_t count, const CheckServices& services,
    const std::function<void(std::string_view)>& emit);

}  // namespace tarnwick::calendar
