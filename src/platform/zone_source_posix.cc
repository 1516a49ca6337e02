#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/environment.h"
#include "platform/zone_source.h"

namespace tarnwick::platform {
namespace {

constexpr const char* kDefaultZoneDirectory = "/usr/share/zoneinfo";
constexpr const char* kMachineZoneFile = "/etc/localtime";
// Compiled zone files are a few kilobytes; anything far larger is not one.
constexpr off_t kLargestZoneFile = 1 << 20;

// The whole content of a regular file that begins as a compiled zone file does, or none.
std::optional<std::string> readZoneFile(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kLargestZoneFile) {
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    if (bytes.starts_with("TZif")) content = std::move(bytes);
  }
  ::close(descriptor);
  return content;
}

std::string zoneDirectory() {
  const std::optional<std::string> configured = environmentVariable("TZDIR");
  return configured && !configured->empty() ? *configured : kDefaultZoneDirectory;
}

bool mayNameAZoneFile(std::string_view name) {
  return !name.empty() && name.front() != '/' && name.front() != '\\' &&
         name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The zone name that /etc/localtime links to ("/usr/share/zoneinfo/Europe/Berlin" gives "Europe/Berlin"),
// or "localtime" when it is no such link.
std::string machineZoneName() {
  std::array<char, 4096> target{};
  const ssize_t length = ::readlink(kMachineZoneFile, target.data(), target.size() - 1);
  if (length <= 0) return "localtime";
  const std::string_view link(target.data(), static_cast<std::size_t>(length));
  constexpr std::string_view kMarker = "zoneinfo/";
  const std::size_t at = link.rfind(kMarker);
  if (at == std::string_view::npos || at + kMarker.size() == link.size()) return "localtime";
  return std::string(link.substr(at + kMarker.size()));
}

}  // namespace

std::optional<std::string> compiledZoneData(std::string_view name) {
  if (!mayNameAZoneFile(name)) return std::nullopt;
  return readZoneFile(zoneDirectory() + "/" + std::string(name));
}

std::vector<std::string> compiledZoneNames() {
  // The directory also holds tables, scripts and, under posix/ and right/, copies of the zones (the latter
  // counting leap seconds): only the compiled files of the main tree are zones.
  const std::filesystem::path root = zoneDirectory();
  std::vector<std::string> names;
  std::error_code error;
  for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
       entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().lexically_relative(root).generic_string();
    if (entry->is_directory(error)) {
      if (name == "posix" || name == "right") entry.disable_recursion_pending();
    } else if (readZoneFile(entry->path().string())) {
      names.push_back(name);
    }
  }
  return names;
}

MachineZoneSetting machineZoneSetting() {
  if (std::optional<std::string> tz = environmentVariable("TZ")) {
    std::string_view name = *tz;
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    return {std::string(name), std::nullopt};
  }
  std::optional<std::string> data = readZoneFile(kMachineZoneFile);
  if (!data) return {};
  return {machineZoneName(), std::move(data)};
}

}  // namespace tarnwick::platform
