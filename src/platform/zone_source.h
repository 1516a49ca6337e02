#pragma once
// Where the bytes of compiled zone files come from: on Linux the system's zone directory, one file per
// zone, never a scan of the whole directory to find one; another platform can put its own source behind the
// same functions. The bytes are read by the one TZif reader on every platform.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

// The compiled data of the IANA zone of that name, or none when there is no such zone. A name that could
// lead outside the zone directory (empty, absolute, with two dots in a row or a NUL) is none without a
// look at the disk.
std::optional<std::string> compiledZoneData(std::string_view name);

// The names of every zone there is data for, in no particular order.
std::vector<std::string> compiledZoneNames();

// The machine's own zone as the platform configures it.
struct MachineZoneSetting {
  // An IANA name to look up, or empty for UTC. When `data` is set, the name only names that data.
  std::string name;
  // The zone's data, when the platform keeps it apart from the named zones (Linux: /etc/localtime).
  std::optional<std::string> data;
};
MachineZoneSetting machineZoneSetting();

}  // namespace tarnwick::platform
