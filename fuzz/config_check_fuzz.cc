// The configuration check of tarnwick-calendar on any file content. It never crashes; it refuses the file
// (what the tool reports with exit status 2) exactly when the configuration reader refuses the content,
// and then prints nothing; otherwise it prints a whole report. It reads its one file and otherwise only looks
// for the folders that tasks name, from the current directory.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/config_check.h"
#include "config/json.h"
#include "fuzz_support.h"
#include "platform/program_search.h"

namespace tarnwick::calendar {
namespace {

using fuzz::requireProperty;

constexpr char kPath[] = "config.json";

// A file system holding one file, the input, in an empty current directory; any use but reading the file and
// looking for folders fails.
class OneFile final : public platform::FileSystem {
 public:
  explicit OneFile(std::string_view content) : content_(content) {}

  std::expected<std::string, platform::Error> readFile(const std::string& path) override {
    requireProperty(path == kPath, "the check reads the file it was given");
    return std::string(content_);
  }

  std::expected<void, platform::Error> createDirectories(const std::string&) override { return refused(); }
  std::expected<std::unique_ptr<platform::File>, platform::Error> openForAppend(const std::string&) override {
    return refused();
  }
  std::expected<std::unique_ptr<platform::HeldFile>, platform::Error> createExclusive(
      const std::string&) override {
    return refused();
  }
  std::expected<void, platform::LinkError> createSymbolicLink(const std::string&,
                                                              const std::string&) override {
    return std::unexpected(platform::LinkError{refused().error()});
  }
  std::expected<void, platform::Error> rename(const std::string&, const std::string&) override {
    return refused();
  }
  std::expected<void, platform::Error> replaceFile(const std::string&, std::string_view) override {
    return refused();
  }
  std::expected<std::vector<std::string>, platform::Error> listDirectory(const std::string&) override {
    return refused();
  }
  std::expected<std::string, platform::Error> currentDirectory() override { return std::string("/fuzz"); }
  std::expected<platform::FileStatus, platform::Error> status(const std::string& path) override {
    return std::unexpected(platform::Error{"stat " + path + ": no such file or directory"});
  }
  std::expected<platform::FileStatus, platform::Error> linkStatus(const std::string&) override {
    return refused();
  }
  std::expected<void, platform::Error> remove(const std::string&) override { return refused(); }

 private:
  static std::unexpected<platform::Error> refused() {
    requireProperty(false,
                    "the check does nothing with the file system but read its file and look for folders");
    return std::unexpected(platform::Error{"refused"});
  }

  std::string_view content_;
};

// What tarnwick makes of the content: a configuration, unless the reader refuses it or its top value is
// neither an object nor null.
bool readerAccepts(std::string_view content) {
  const auto root = config::parseJson(content, config::MemberNames::kLoweredOutsideLists);
  return root && (root->isObject() || root->isNull());
}

// bash is found and cmd is not, so that both kinds of shell line come up.
std::expected<std::string, platform::Error> findProgram(std::string_view name) {
  if (name == "bash") return "/bin/bash";
  return std::unexpected(platform::programNotFound(name));
}

}  // namespace
}  // namespace tarnwick::calendar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  using fuzz::requireProperty;
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  calendar::OneFile files(content);
  const calendar::CheckServices services{files, calendar::findProgram, time::utcZone()};
  const platform::WallTime from{std::chrono::sys_days{std::chrono::year{2025} / 1 / 1}};
  std::string report;
  const auto verdict = calendar::checkConfiguration(calendar::kPath, from, 3, services,
                                                    [&report](std::string_view text) { report += text; });

  requireProperty(verdict.has_value() == calendar::readerAccepts(content), "a refusal is the reader's");
  if (!verdict) {
    requireProperty(report.empty(), "a refused file gives no report");
    requireProperty(verdict.error().text.starts_with(std::string(calendar::kPath) + ": "),
                    "the reader's error names the file");
  } else {
    requireProperty(report.starts_with("model: "), "a report begins with the model");
    requireProperty(report.find("\n| 任务ID |") != std::string::npos, "a report holds the task table");
  }
  return 0;
}
