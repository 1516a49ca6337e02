#include "platform/file_system.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>

namespace tarnwick::platform {

std::string cleanPath(const std::string& path) {
  std::string clean = std::filesystem::path(path).lexically_normal().generic_string();
  if (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? "." : clean;
}

std::string directoryOf(const std::string& path) {
  return cleanPath(std::filesystem::path(path).parent_path().generic_string());
}

// The library's answer is checked by joining it back to the base: from a base that climbs with ".." it can
// give one that names something else, and on Windows a rooted path from a base without a root stays rooted.
std::optional<std::string> relativePath(const std::string& path, const std::string& base) {
  const std::string target = cleanPath(path);
  const std::filesystem::path from(cleanPath(base));
  const std::filesystem::path relative = std::filesystem::path(target).lexically_relative(from);
  if (relative.empty() || relative.has_root_path() ||
      cleanPath((from / relative).generic_string()) != target) {
    return std::nullopt;
  }
  return relative.generic_string();
}

namespace {

std::filesystem::path fromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::string temporaryPathFor(const std::string& path) {
  static const std::uint64_t processNumber = [] {
    std::random_device device;
    return (std::uint64_t{device()} << 32) | device();
  }();
  static std::atomic<std::uint64_t> count{0};
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%016llx-%llu", static_cast<unsigned long long>(processNumber),
                static_cast<unsigned long long>(++count));
  return path + suffix;
}

bool isRelativePath(const std::string& path) { return fromUtf8(path).is_relative(); }

std::string pathFrom(const std::string& base, const std::string& path) {
  std::filesystem::path joined = fromUtf8(path);
  if (joined.is_relative()) joined = fromUtf8(base) / joined;
  joined = joined.lexically_normal();
  if (joined.has_relative_path() && !joined.has_filename()) joined = joined.parent_path();  // "sub/"
  const std::u8string written = joined.make_preferred().u8string();
  return std::string(written.begin(), written.end());
}

}  // namespace tarnwick::platform
