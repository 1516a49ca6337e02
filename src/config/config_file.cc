#include "config/config_file.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tarnwick::config {
namespace {

class SystemConfigFiles final : public ConfigFiles {
 public:
  bool qualifies(const std::filesystem::path& path) const override {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
  }

  std::expected<std::string, platform::Error> readAll(const std::filesystem::path& path) const override {
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (file == nullptr) return std::unexpected(platform::systemError("open", {path.string()}, errno));
    std::string content;
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, count);
    const int readError = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (readError != 0) return std::unexpected(platform::systemError("read", {path.string()}, readError));
    return content;
  }
};

}  // namespace

const ConfigFiles& systemConfigFiles() {
  static const SystemConfigFiles files;
  return files;
}

std::expected<JsonValue, platform::Error> loadConfig(const std::filesystem::path& directory,
                                                     const ConfigFiles& files) {
  for (std::string_view name : kConfigFileNames) {
    const std::filesystem::path path = directory / name;
    if (!files.qualifies(path)) continue;
    const platform::Error unusable{std::string(kReadConfigErrorMessage)};
    const auto content = files.readAll(path);
    if (!content) return std::unexpected(unusable);
    auto root = parseJson(*content, MemberNames::kLoweredOutsideLists);
    if (!root || !(root->isObject() || root->isNull())) return std::unexpected(unusable);
    return std::move(*root);
  }
  return std::unexpected(platform::Error{std::string(kNoConfigFileMessage)});
}

}  // namespace tarnwick::config
