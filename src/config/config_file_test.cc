#include "config/config_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <random>

#include "config/key_lookup.h"

namespace tarnwick::config {
namespace {

namespace fs = std::filesystem;

// A directory of entries by name: a directory, a readable file, or a file whose reading fails.
class FakeConfigFiles final : public ConfigFiles {
 public:
  struct Entry {
    bool isDirectory = false;
    std::optional<std::string> content;  // none: the file exists but reading it fails
  };

  void add(const std::string& name, Entry entry) { entries_[fs::path("/base") / name] = std::move(entry); }

  bool qualifies(const fs::path& path) const override {
    const auto found = entries_.find(path);
    return found != entries_.end() && !found->second.isDirectory;
  }

  std::expected<std::string, platform::Error> readAll(const fs::path& path) const override {
    const auto found = entries_.find(path);
    if (found == entries_.end() || !found->second.content) {
      return std::unexpected(platform::Error{"read " + path.string() + ": Input/output error"});
    }
    return *found->second.content;
  }

 private:
  std::map<fs::path, Entry> entries_;
};

// The text at the key path, or "(none)" when there is no text there.
std::string textAt(const JsonValue& root, std::string_view keyPath) {
  const JsonValue* value = lookupIn(root, keyPath);
  return value != nullptr && value->isString() ? value->asString() : "(none)";
}

std::string outcome(const std::expected<JsonValue, platform::Error>& loaded) {
  return loaded ? "loaded" : loaded.error().text;
}

TEST(ConfigFileTest, TakesTheFirstNameThatIsNoDirectory) {
  // With the names from index `first` on present, each saying which it is, the first of them is read.
  for (std::size_t first = 0; first < kConfigFileNames.size(); ++first) {
    FakeConfigFiles files;
    for (std::size_t i = first; i < kConfigFileNames.size(); ++i) {
      const std::string name(kConfigFileNames[i]);
      files.add(name, {false, R"({"Which": ")" + name + "\"}"});
    }
    const auto loaded = loadConfig("/base", files);
    ASSERT_TRUE(loaded.has_value()) << first;
    EXPECT_EQ(textAt(*loaded, "which"), kConfigFileNames[first]);
  }

  FakeConfigFiles withDirectory;
  withDirectory.add("config.json", {true, std::nullopt});
  withDirectory.add("config", {false, R"({"which": "plain"})"});
  const auto loaded = loadConfig("/base", withDirectory);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(textAt(*loaded, "which"), "plain");
}

TEST(ConfigFileTest, MissingAndUnusableFilesGiveTheirMessages) {
  const std::string missing(kNoConfigFileMessage);
  const std::string unusable(kReadConfigErrorMessage);

  FakeConfigFiles empty;
  EXPECT_EQ(outcome(loadConfig("/base", empty)), missing);

  FakeConfigFiles onlyDirectories;
  onlyDirectories.add("config.json", {true, std::nullopt});
  onlyDirectories.add("config", {true, std::nullopt});
  EXPECT_EQ(outcome(loadConfig("/base", onlyDirectories)), missing);

  // A file that exists but cannot be read stops the search: later names are not tried.
  FakeConfigFiles unreadable;
  unreadable.add("config.json", {false, std::nullopt});
  unreadable.add("config.ini", {false, "{}"});
  EXPECT_EQ(outcome(loadConfig("/base", unreadable)), unusable);

  struct Case {
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {"{}", "loaded"},
      {" null\n", "loaded"},
      {"{\"app\": {\"model\": \"s\"}}\r\n", "loaded"},
      {"", unusable},
      {"[]", unusable},
      {"\"config\"", unusable},
      {"1", unusable},
      {"true", unusable},
      {"\xEF\xBB\xBF{}", unusable},
      {"app:\n  model: s\n", unusable},
      {"{\"a\": 1e999}", unusable},
  };
  for (const Case& c : cases) {
    FakeConfigFiles files;
    files.add("config.yaml", {false, c.content});
    EXPECT_EQ(outcome(loadConfig("/base", files)), c.expected) << c.content;
  }
}

TEST(ConfigFileTest, NamesAreLoweredWhenRead) {
  FakeConfigFiles files;
  files.add("config.json", {false, R"({"APP": {"Model": "s", "Crontab_Cmd": [{"Cmd": "x"}]}})"});
  const auto loaded = loadConfig("/base", files);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->find("APP"), nullptr);
  EXPECT_EQ(textAt(*loaded, "app.model"), "s");
  const JsonValue* list = lookupIn(*loaded, "app.crontab_cmd");
  ASSERT_TRUE(list != nullptr && list->isArray());
  EXPECT_NE(list->asArray()[0].find("Cmd"), nullptr);
}

// The real file system: status follows links, directories never qualify, and reading gives the bytes.
TEST(ConfigFileTest, SystemFilesFollowLinksAndSkipDirectories) {
  const fs::path directory =
      fs::temp_directory_path() / ("tarnwick-config-" + std::to_string(std::random_device()()));
  fs::create_directories(directory / "folder");
  std::ofstream(directory / "file", std::ios::binary) << "{\"k\":\"\xE4\xB8\xAD\"}";
  fs::create_symlink("file", directory / "link-to-file");
  fs::create_symlink("folder", directory / "link-to-folder");
  fs::create_symlink("nowhere", directory / "dangling");

  const ConfigFiles& files = systemConfigFiles();
  EXPECT_TRUE(files.qualifies(directory / "file"));
  EXPECT_TRUE(files.qualifies(directory / "link-to-file"));
  EXPECT_FALSE(files.qualifies(directory / "folder"));
  EXPECT_FALSE(files.qualifies(directory / "link-to-folder"));
  EXPECT_FALSE(files.qualifies(directory / "dangling"));
  EXPECT_FALSE(files.qualifies(directory / "absent"));

  const auto content = files.readAll(directory / "link-to-file");
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(*content, "{\"k\":\"\xE4\xB8\xAD\"}");
  const auto failure = files.readAll(directory / "absent");
  ASSERT_FALSE(failure.has_value());
  EXPECT_EQ(failure.error().text, "open " + (directory / "absent").string() + ": No such file or directory");

  fs::remove_all(directory);
}

}  // namespace
}  // namespace tarnwick::config
