#include "config/config_file.h"

#include <string>

namespace tarnwick::config {
namespace {

// The name inside the directory; the name alone when there is no directory. '/' separates on every
// platform the program runs on.
std::string pathIn(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

std::expected<JsonValue, platform::Error> loadConfig(platform::FileSystem& fileSystem) {
  // Without a current directory (it was removed) the names are tried as they are.
  const std::string directory = fileSystem.currentDirectory().value_or("");
  for (std::string_view name : kConfigFileNames) {
    const std::string path = pathIn(directory, name);
    const auto status = fileSystem.status(path);
    if (!status || status->kind == platform::FileKind::kDirectory) continue;
    const platform::Error unusable{std::string(kReadConfigErrorMessage)};
    const auto content = fileSystem.readFile(path);
    if (!content) return std::unexpected(unusable);
    auto root = parseJson(*content, MemberNames::kLoweredOutsideLists);
    if (!root || !(root->isObject() || root->isNull())) return std::unexpected(unusable);
    return std::move(*root);
  }
  return std::unexpected(platform::Error{std::string(kNoConfigFileMessage)});
}

}  // namespace tarnwick::config
