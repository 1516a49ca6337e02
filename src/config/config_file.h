#pragma once
// Finding and reading the configuration file. The content is JSON whatever the name it was found under.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "config/json.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/service_folder.h"

namespace tarnwick::config {

// The fatal-stop messages of a missing and of an unusable configuration file.
inline constexpr std::string_view kNoConfigFileMessage = "no such config file 当前目录没有config.json文件";
inline constexpr std::string_view kReadConfigErrorMessage = "read config error 读取配置文件错误";

// The names tried, in this order; the first that qualifies is read.
inline constexpr std::array<std::string_view, 12> kConfigFileNames = {
    "config.json", "config.toml", "config.yaml",   "config.yml", "config.properties", "config.props",
    "config.prop", "config.hcl",  "config.dotenv", "config.env", "config.ini",        "config",
};

// Reads the configuration file at `path` and parses it with member names lowered. The top value must be
// an object or null (null is a configuration without keys). Every error names the file: the file system's
// own ("open PATH: ...", "read PATH: ..."), or the reader's behind "PATH: ".
std::expected<JsonValue, platform::Error> readConfigFile(platform::FileSystem& fileSystem,
                                                         const std::string& path);

// Parses `content`, read from the file at `path`, as readConfigFile does; a reader's error tells its place
// as `place` says.
std::expected<JsonValue, platform::Error> parseConfigText(const std::string& path, std::string_view content,
                                                          ErrorPlace place = ErrorPlace::kOffset);

// The path of the configuration file in the current directory of `fileSystem`: the first of the names
// whose status can be obtained (following links) and that is not a directory; none when there is none.
std::optional<std::string> findConfigFile(platform::FileSystem& fileSystem);

// The name of the configuration file in a service's folder: the first of the names whose status can be
// obtained and that is not a directory, as above; when the folder checks what it reads, the first name
// found at all, links not followed, so that a link or a folder of that name is refused rather than passed
// over.
std::optional<std::string> findConfigFileIn(platform::ServiceFolder& folder);

// The path of the file `name` in `directory`, as findConfigFile gives it.
std::string configFilePath(const std::string& directory, std::string_view name);

// Reads the configuration file found at `path` with readConfigFile. On failure the error's text is the
// fatal-stop message to show: the file system's and the reader's own error texts are not shown to the user.
std::expected<JsonValue, platform::Error> loadConfig(platform::FileSystem& fileSystem,
                                                     const std::string& path);

// Finds the configuration with findConfigFile and reads it with the function above; no file found is the
// fatal stop of a missing configuration.
std::expected<JsonValue, platform::Error> loadConfig(platform::FileSystem& fileSystem);

}  // namespace tarnwick::config
