/*
 * Picks a configuration file by asking for the status of a fixed list of names, then reads and
 * parses the one chosen as JSON. loadConfig without a path joins the two steps for the current
 * directory; findConfigFileIn does the search alone and returns a bare name instead of a path.
 * Nothing is kept between the steps, so a file that goes away after the search ends in the read
 * error, not the missing-file one. Detailed errors travel up as values until loadConfig puts its
 * fixed messages in their place.
 */
#include "config/config_file.h"

#include <optional>
#include <string>

namespace tarnwick::config {
namespace {

// What a top value other than an object or null is called in the error.
std::string_view kindName(const JsonValue& value) {
  // The caller has already let objects and null through, so past these three tests a boolean is
  // what remains.
  if (value.isArray()) return "a list";
  if (value.isString()) return "a text";
  if (value.isNumber()) return "a number";
  return "true or false";
}

}  // namespace

std::expected<JsonValue, platform::Error> readConfigFile(platform::FileSystem& fileSystem,
                                                         const std::string& path) {
  auto content = fileSystem.readFile(path);
  // Passed on unchanged: this error already names the path, and adding context would name it
  // twice.
  if (!content) return std::unexpected(std::move(content.error()));
  return parseConfigText(path, *content);
}

std::expected<JsonValue, platform::Error> parseConfigText(const std::string& path, std::string_view content,
                                                          ErrorPlace place) {
  auto root = parseJson(content, MemberNames::kLoweredOutsideLists, place);
  if (!root) return std::unexpected(platform::withContext(path, root.error()));
  if (!root->isObject() && !root->isNull()) {
    return std::unexpected(
        platform::Error{path + ": the top value is " + std::string(kindName(*root)) + ", not an object"});
  }
  // *root is not a plain local name, so without the move the whole tree would be copied.
  return std::move(*root);
}

// The name alone when there is no directory. '/' separates on every platform the program runs on.
std::string configFilePath(const std::string& directory, std::string_view name) {
  std::string path = directory;
  // "/base" gives "/base/config.json" and "/" gives "/config.json". An empty directory must stay
  // empty: a slash there would point at the root.
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::optional<std::string> findConfigFile(platform::FileSystem& fileSystem) {
  // Without a current directory (it was removed) the names are tried as they are.
  const std::string directory = fileSystem.currentDirectory().value_or("");
  for (std::string_view name : kConfigFileNames) {
    const std::string path = configFilePath(directory, name);
    const auto status = fileSystem.status(path);
    // A failed status, whatever its reason, passes on to the next name.
    if (status && status->kind != platform::FileKind::kDirectory) return path;
  }
  return std::nullopt;
}

std::optional<std::string> findConfigFileIn(platform::ServiceFolder& folder) {
  for (std::string_view name : kConfigFileNames) {
    const auto status = folder.entryStatus(name);
    if (status && (folder.checksWhatItReads() || status->kind != platform::FileKind::kDirectory)) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

std::expected<JsonValue, platform::Error> loadConfig(platform::FileSystem& fileSystem,
                                                     const std::string& path) {
  auto root = readConfigFile(fileSystem, path);
  if (!root) return std::unexpected(platform::Error{std::string(kReadConfigErrorMessage)});
  return root;
}

std::expected<JsonValue, platform::Error> loadConfig(platform::FileSystem& fileSystem) {
  const std::optional<std::string> path = findConfigFile(fileSystem);
  if (!path) return std::unexpected(platform::Error{std::string(kNoConfigFileMessage)});
  return loadConfig(fileSystem, *path);
}

}  // namespace tarnwick::config
