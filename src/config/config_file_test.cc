/*
 * Checks the search for a configuration file, the errors of reading it and the lowering of member
 * names, without touching a disk. Two in-memory fakes stand in for the file system and for a
 * service's folder; a test fills one, runs the function on it and compares the result. Results are
 * mostly folded into one string by outcome or textAt, so that tables of cases can hold the
 * expected text directly. The fakes also police the code under test: a call that a search has no
 * business making fails the test, and the order of status calls is recorded.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/key_lookup.h"

namespace tarnwick::config {
namespace {

// A directory /base of entries by name: a directory, a readable file, or a file whose reading fails. The
// working directory is /base unless the test says otherwise. The search may only look and read; any other
// call is a fault and fails the test.
class FakeFileSystem final : public platform::FileSystem {
 public:
  // The two fields are used apart: status goes by isDirectory alone, readFile by content alone. So
  // {false, nullopt} is a file that the search accepts and the read then fails on.
  struct Entry {
    bool isDirectory = false;
    std::optional<std::string> content;  // none: the file exists but reading it fails
  };

  // Passing nullopt makes currentDirectory fail, as when the directory was removed.
  explicit FakeFileSystem(std::optional<std::string> currentDirectory = "/base")
      : currentDirectory_(std::move(currentDirectory)) {}

  // The entry goes under /base whatever the working directory is, so a fake made with another one
  // finds nothing added here. Adding a name twice keeps the later entry.
  void add(std::string_view name, Entry entry) { entries_["/base/" + std::string(name)] = std::move(entry); }

  // Every path whose status was asked for, in order.
  const std::vector<std::string>& looked() const { return looked_; }

  std::expected<std::string, platform::Error> currentDirectory() override {
    if (!currentDirectory_) return std::unexpected(platform::Error{"getcwd: No such file or directory"});
    return *currentDirectory_;
  }

  std::expected<platform::FileStatus, platform::Error> status(const std::string& path) override {
    // Recorded before the lookup, so that looks at absent names are listed too; the test of the
    // search order has nothing but such looks.
    looked_.push_back(path);
    const auto found = entries_.find(path);
    if (found == entries_.end()) {
      return std::unexpected(platform::Error{"stat " + path + ": No such file or directory"});
    }
    return platform::FileStatus{found->second.isDirectory ? platform::FileKind::kDirectory
                                                          : platform::FileKind::kRegular};
  }

  std::expected<std::string, platform::Error> readFile(const std::string& path) override {
    const auto found = entries_.find(path);
    // An absent file and an unreadable one give the same error text here, so a test tells them
    // apart by what the search did before.
    if (found == entries_.end() || !found->second.content) {
      return std::unexpected(platform::Error{"read " + path + ": Input/output error"});
    }
    return *found->second.content;
  }

  std::expected<platform::FileStatus, platform::Error> linkStatus(const std::string& path) override {
    return refused("linkStatus " + path);
  }
  std::expected<void, platform::Error> createDirectories(const std::string& path) override {
    return refused("createDirectories " + path);
  }
  std::expected<std::unique_ptr<platform::File>, platform::Error> openForAppend(
      const std::string& path) override {
    return refused("openForAppend " + path);
  }
  std::expected<std::unique_ptr<platform::HeldFile>, platform::Error> createExclusive(
      const std::string& path) override {
    return refused("createExclusive " + path);
  }
  std::expected<void, platform::LinkError> createSymbolicLink(const std::string& target,
                                                              const std::string& linkPath) override {
    // This call has an error type of its own, so the refusal's error is taken out and wrapped
    // again.
    return std::unexpected(
        platform::LinkError{refused("createSymbolicLink " + target + " " + linkPath).error()});
  }
  std::expected<void, platform::Error> rename(const std::string& from, const std::string& to) override {
    return refused("rename " + from + " " + to);
  }
  std::expected<void, platform::Error> replaceFile(const std::string& path, std::string_view) override {
    return refused("replaceFile " + path);
  }
  std::expected<std::vector<std::string>, platform::Error> listDirectory(const std::string& path) override {
    return refused("listDirectory " + path);
  }
  std::expected<void, platform::Error> remove(const std::string& path) override {
    return refused("remove " + path);
  }

 private:
  static std::unexpected<platform::Error> refused(const std::string& call) {
    // ADD_FAILURE marks the test failed but does not leave the function, so an error is still
    // returned and the code under test runs on to its end.
    ADD_FAILURE() << "the configuration search called " << call;
    return std::unexpected(platform::Error{call + ": refused"});
  }

  std::optional<std::string> currentDirectory_;
  std::map<std::string, Entry> entries_;
  std::vector<std::string> looked_;
};

// The text at the key path, or "(none)" when there is no text there.
std::string textAt(const JsonValue& root, std::string_view keyPath) {
  // A missing key and a value that is not text both come back as "(none)", so a comparison fails
  // with a readable text instead of dereferencing null.
  const JsonValue* value = lookupIn(root, keyPath);
  return value != nullptr && value->isString() ? value->asString() : "(none)";
}

std::string outcome(const std::expected<JsonValue, platform::Error>& loaded) {
  // Success and failure share one string type; this works because no error expected in these tests
  // reads "loaded".
  return loaded ? "loaded" : loaded.error().text;
}

TEST(ConfigFileTest, TakesTheFirstNameThatIsNoDirectory) {
  // With the names from index `first` on present, each saying which it is, the first of them is read.
  for (std::size_t first = 0; first < kConfigFileNames.size(); ++first) {
    FakeFileSystem files;
    // With first at 0 all twelve files exist and config.json must win; with first at 11 "config"
    // stands alone. Each step removes the previous winner, so a swapped pair in the search order
    // would show.
    for (std::size_t i = first; i < kConfigFileNames.size(); ++i) {
      const std::string name(kConfigFileNames[i]);
      // The pieces join to {"Which": "config.json"} for the first name. The capital W is
      // deliberate input: the value is looked up below as "which", which works because names are
      // lowered on reading.
      files.add(name, {false, R"({"Which": ")" + name + "\"}"});
    }
    const auto loaded = loadConfig(files);
    // ASSERT rather than EXPECT, since the next line dereferences the result and that is undefined
    // when it holds an error.
    ASSERT_TRUE(loaded.has_value()) << first;
    EXPECT_EQ(textAt(*loaded, "which"), kConfigFileNames[first]);
  }

  // The directory sits at the first name and the file at the last, so the search has to pass over
  // the directory and then ten absent names before it succeeds.
  FakeFileSystem withDirectory;
  withDirectory.add("config.json", {true, std::nullopt});
  withDirectory.add("config", {false, R"({"which": "plain"})"});
  const auto loaded = loadConfig(withDirectory);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(textAt(*loaded, "which"), "plain");
}

TEST(ConfigFileTest, LooksAtTheTwelveNamesInOrderInTheWorkingDirectory) {
  struct Case {
    std::optional<std::string> workingDirectory;  // none: it cannot be found out
    std::string prefix;
  };
  // The root directory must not yield "//config.json", and an unknown directory must leave the
  // bare names, without a slash in front.
  const Case cases[] = {{"/base", "/base/"}, {"/", "/"}, {std::nullopt, ""}};
  for (const Case& c : cases) {
    FakeFileSystem files(c.workingDirectory);
    // The fake is empty, so no name ends the search early and every one of the twelve is asked
    // for.
    EXPECT_EQ(outcome(loadConfig(files)), kNoConfigFileMessage) << c.prefix;
    std::vector<std::string> expected;
    for (std::string_view name : kConfigFileNames) expected.push_back(c.prefix + std::string(name));
    EXPECT_EQ(files.looked(), expected) << c.prefix;
  }
}

TEST(ConfigFileTest, MissingAndUnusableFilesGiveTheirMessages) {
  const std::string missing(kNoConfigFileMessage);
  const std::string unusable(kReadConfigErrorMessage);

  FakeFileSystem empty;
  EXPECT_EQ(outcome(loadConfig(empty)), missing);

  FakeFileSystem onlyDirectories;
  onlyDirectories.add("config.json", {true, std::nullopt});
  onlyDirectories.add("config", {true, std::nullopt});
  // A directory under a configuration name counts as no file at all, hence the missing message and
  // not the unusable one.
  EXPECT_EQ(outcome(loadConfig(onlyDirectories)), missing);

  // A file that exists but cannot be read stops the search: later names are not tried.
  FakeFileSystem unreadable;
  // The status of this file can be had, so the search settles on it and the read fails. Had the
  // search gone on to config.ini, its "{}" would have given "loaded".
  unreadable.add("config.json", {false, std::nullopt});
  unreadable.add("config.ini", {false, "{}"});
  EXPECT_EQ(outcome(loadConfig(unreadable)), unusable);

  struct Case {
    std::string content;
    std::string expected;
  };
  // The refused contents cover no text at all, top values of the wrong kind, a byte order mark
  // before valid JSON, YAML, and a number too large for a double (1e999, where the limit is near
  // 1.8e308). All share one message, because loadConfig drops the detail.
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
    FakeFileSystem files;
    // The name promises YAML while the accepted contents are JSON: the extension has no say in how
    // the text is parsed.
    files.add("config.yaml", {false, c.content});
    EXPECT_EQ(outcome(loadConfig(files)), c.expected) << c.content;
  }
}

TEST(ConfigFileTest, ReadingANamedFileGivesErrorsThatNameIt) {
  FakeFileSystem files;
  files.add("unreadable.json", {false, std::nullopt});
  // The path is given outright, so a name the search does not know will do. The text is exactly
  // the fake's own, which shows that no second path is put in front.
  EXPECT_EQ(outcome(readConfigFile(files, "/base/unreadable.json")),
            "read /base/unreadable.json: Input/output error");

  struct Case {
    std::string content;
    std::string expected;
  };
  // Offsets count bytes from 0: the cut-off object is 21 bytes long, so its end is met at offset
  // 21, and the empty text ends at 0. A wrong top value is well-formed JSON, so its error comes
  // from the check after parsing and carries no offset.
  const Case cases[] = {
      {"{\"app\": {}}", "loaded"},
      {"null", "loaded"},
      {"{\"app\": {\"model\": \"s\"",
       "/base/c.json: json: unexpected end of input in an object at offset 21"},
      {"", "/base/c.json: json: unexpected end of input, expecting a value at offset 0"},
      {"\xEF\xBB\xBF{}", "/base/c.json: json: unexpected character, expecting a value at offset 0"},
      {"[{}]", "/base/c.json: the top value is a list, not an object"},
      {"\"app\"", "/base/c.json: the top value is a text, not an object"},
      {"-1", "/base/c.json: the top value is a number, not an object"},
      {"false", "/base/c.json: the top value is true or false, not an object"},
  };
  for (const Case& c : cases) {
    FakeFileSystem one;
    one.add("c.json", {false, c.content});
    EXPECT_EQ(outcome(readConfigFile(one, "/base/c.json")), c.expected) << c.content;
  }
}

TEST(ConfigFileTest, NamesAreLoweredWhenRead) {
  FakeFileSystem files;
  files.add("config.json", {false, R"({"APP": {"Model": "s", "Crontab_Cmd": [{"Cmd": "x"}]}})"});
  const auto loaded = loadConfig(files);
  ASSERT_TRUE(loaded.has_value());
  // find is given the original spelling and must miss: the stored name itself was changed, rather
  // than the lookup ignoring case.
  EXPECT_EQ(loaded->find("APP"), nullptr);
  EXPECT_EQ(textAt(*loaded, "app.model"), "s");
  const JsonValue* list = lookupIn(*loaded, "app.crontab_cmd");
  ASSERT_TRUE(list != nullptr && list->isArray());
  // Names inside a list keep their case, so "Cmd" is still there although the list's own name,
  // Crontab_Cmd, was lowered.
  EXPECT_NE(list->asArray()[0].find("Cmd"), nullptr);
}

// A service's folder of entries by name, each of a kind; a checked one looks without following links.
class FakeServiceFolder final : public platform::ServiceFolder {
 public:
  // The checked flag and the kinds are independent: the fake reports a kind as given and follows
  // no link, so a case sets up what a checking or a plain folder would see.
  FakeServiceFolder(bool checked, std::map<std::string, platform::FileKind> entries)
      : checked_(checked), entries_(std::move(entries)) {}

  const std::string& path() const override { return path_; }
  bool checksWhatItReads() const override { return checked_; }
  std::expected<platform::FileStatus, platform::Error> entryStatus(std::string_view name) override {
    const auto found = entries_.find(std::string(name));
    if (found == entries_.end()) return std::unexpected(platform::Error{"stat: No such file or directory"});
    // The fields after the kind are fixed fillers, as the search decides by the kind alone.
    return platform::FileStatus{found->second, {}, 0};
  }
  std::expected<std::string, platform::ConfigurationReadError> readConfiguration(std::string_view) override {
    // Reading is the caller's step after the search, so a call here fails the test even if the
    // name found is right.
    ADD_FAILURE() << "the search only looks";
    return std::unexpected(platform::ConfigurationReadError{});
  }
  std::expected<void, platform::Error> checkFolder() override { return {}; }

 private:
  const std::string path_ = "/srv/jobs";
  const bool checked_;
  const std::map<std::string, platform::FileKind> entries_;
};

// Unchecked, the search in a service's folder passes over a folder as the console's does; checked, it stops
// at the first name there is, whatever its kind, so that the read refuses it rather than taking a later name.
TEST(ConfigFileTest, ACheckedServiceFolderStopsAtTheFirstNameThereIs) {
  using platform::FileKind;
  struct Case {
    bool checked;
    std::map<std::string, FileKind> entries;
    std::optional<std::string> found;
  };
  // The first two cases hold the same entries and differ in the flag: unchecked, the directory
  // config.json is passed over and "config" is found; checked, config.json itself is the answer.
  // The link and the kOther entry show that a checked search stops at those kinds too, and the
  // last two that finding nothing gives nullopt.
  const Case cases[] = {
      {false, {{"config.json", FileKind::kDirectory}, {"config", FileKind::kRegular}}, "config"},
      {true, {{"config.json", FileKind::kDirectory}, {"config", FileKind::kRegular}}, "config.json"},
      {true, {{"config.yaml", FileKind::kSymbolicLink}, {"config", FileKind::kRegular}}, "config.yaml"},
      {true, {{"config.ini", FileKind::kOther}}, "config.ini"},
      {false, {{"config.toml", FileKind::kRegular}, {"config.ini", FileKind::kRegular}}, "config.toml"},
      {true, {}, std::nullopt},
      {false, {{"config.json", FileKind::kDirectory}}, std::nullopt},
  };
  // Counted by index because a case has no short text to name it by; the index printed on a
  // failure points to the row.
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    FakeServiceFolder folder(cases[index].checked, cases[index].entries);
    EXPECT_EQ(findConfigFileIn(folder), cases[index].found) << index;
  }
}

}  // namespace
}  // namespace tarnwick::config
