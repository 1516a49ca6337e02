/*
 * Feeds small JSON documents to the functions that read the settings and compares what they give
 * with the expected values. Each test parses its text through configurationOf, then asks one
 * settings function. Most go through a table of cases and print the failing document or value, so
 * one wrong case does not hide the others. Several documents write their keys in mixed case to
 * check that key lookup ignores it, while the values are held to their own rules.
 */
#include "tasks/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tasks/command_run.h"

namespace tarnwick::tasks {
namespace {

// A text that does not parse is recorded as a failure and yields a default value, so the calling
// test still runs on. ASSERT_TRUE would not compile here, since it returns without a value.
config::JsonValue configurationOf(const std::string& document) {
  auto root = config::parseJson(document, config::MemberNames::kLoweredOutsideLists);
  EXPECT_TRUE(root.has_value()) << document;
  return root ? std::move(*root) : config::JsonValue();
}

TEST(SettingsTest, OnlyTheExactTextSSelectsTheSecondsModel) {
  EXPECT_EQ(configuredModel(configurationOf(R"({"app": {"model": "s"}})")), schedule::Model::Seconds);
  EXPECT_EQ(configuredModel(configurationOf(R"({"APP": {"Model": "s"}})")), schedule::Model::Seconds);
  // A key written with the dot in it wins over the nested one: "s" is taken here, not "x".
  EXPECT_EQ(configuredModel(configurationOf(R"({"app.model": "s", "app": {"model": "x"}})")),
            schedule::Model::Seconds);
  // Each entry is raw JSON put after "model": , so "1" stands for a number and "(["s"])" for a
  // list holding the right text.
  for (const char* value : {R"("S")", R"(" s")", R"("s ")", R"("")", "1", "true", "null", R"(["s"])"}) {
    EXPECT_EQ(configuredModel(configurationOf(std::string(R"({"app": {"model": )") + value + "}}")),
              schedule::Model::Standard)
        << value;
  }
  // A root that is no object at all must give the standard model too.
  EXPECT_EQ(configuredModel(configurationOf("null")), schedule::Model::Standard);
}

TEST(SettingsTest, TheExecModeSelectsItsShellOrNone) {
  struct Case {
    const char* document;
    // Empty means that the mode selects no shell. That differs from an absent, null or empty mode,
    // which gets the command interpreter.
    std::optional<Shell> shell;
  };
  const Case cases[] = {
      {"{}", kCommandInterpreter},
      {R"({"app": {"exec_mode": null}})", kCommandInterpreter},
      {R"({"app": {"exec_mode": ""}})", kCommandInterpreter},
      {R"({"app": {"exec_mode": "cmd"}})", kCommandInterpreter},
      {R"({"APP": {"EXEC_MODE": "bash"}})", kBash},
      {R"({"app": {"exec_mode": "Bash"}})", std::nullopt},
      {R"({"app": {"exec_mode": "powershell"}})", std::nullopt},
      {R"({"app": {"exec_mode": 0}})", std::nullopt},
      {R"({"app": {"exec_mode": false}})", std::nullopt},
      {R"({"app": {"exec_mode": ["bash"]}})", std::nullopt},
      {R"({"app": {"exec_mode": {}}})", std::nullopt},
  };
  for (const Case& c : cases) {
    // Kept in a variable because configuredExecMode returns a pointer to the value within the
    // configuration.
    const config::JsonValue configuration = configurationOf(c.document);
    EXPECT_EQ(shellForExecMode(configuredExecMode(configuration)), c.shell) << c.document;
  }
}

TEST(SettingsTest, TaskDefinitionsComeFromTheCrontabCmdList) {
  const auto definitions = configuredTaskDefinitions(
      configurationOf(R"({"App": {"CRONTAB_CMD": [{"cmd": "a", "Crontab": "@daily"}, 7]}})"));
  // Stops the test on a wrong count, as the lines below index both elements. The 7 is no object,
  // yet it keeps its place in the list as a definition with an empty command.
  ASSERT_EQ(definitions.size(), 2u);
  EXPECT_EQ(definitions[0].Cmd, "a");
  EXPECT_EQ(definitions[0].Crontab, "@daily");
  EXPECT_EQ(definitions[1].Cmd, "");
  EXPECT_TRUE(configuredTaskDefinitions(configurationOf(R"({"app": {}})")).empty());
}

// Only true or a text reading "true" or "false" in any case decide; other values are named in the error.
TEST(SettingsTest, ReloadIsOnlyTrueOrFalse) {
  const struct {
    const char* value;  // the JSON after "reload": , or nullptr for no key
    std::expected<bool, std::string> reload;
  } cases[] = {
      {nullptr, false},
      {"null", false},
      {"false", false},
      {R"("")", false},
      {R"("FALSE")", false},
      {"true", true},
      {R"("true")", true},
      {R"("True")", true},
      {R"("yes")",
       std::unexpected(
           R"(invalid app.reload "yes": expected true or false; the configuration is read once)")},
      {R"(" true")",
       std::unexpected(
           R"(invalid app.reload " true": expected true or false; the configuration is read once)")},
      {"1", std::unexpected(
                "invalid app.reload a number: expected true or false; the configuration is read once")},
      {"[]",
       std::unexpected("invalid app.reload a list: expected true or false; the configuration is read once")},
  };
  for (const auto& c : cases) {
    // The value "true" gives {"app": {"Reload": true}}; a null pointer gives an app object without
    // the key.
    const std::string document =
        c.value == nullptr ? R"({"app": {}})" : std::string(R"({"app": {"Reload": )") + c.value + "}}";
    // Comparing two std::expected checks first that both hold a value or both an error, then that
    // value or error, so the wording of the message is pinned as well.
    EXPECT_EQ(configuredReload(configurationOf(document)), c.reload) << document;
  }
}

// app.log_details reads as app.reload does, and names a value it cannot read.
TEST(SettingsTest, LogDetailsIsASwitchLikeReload) {
  // Whole documents here, as the spelling of the key changes from case to case.
  const struct {
    const char* document;
    std::expected<bool, std::string> details;
  } cases[] = {
      {R"({"app": {}})", false},
      {R"({"app": {"log_details": true}})", true},
      {R"({"app": {"Log_Details": "TRUE"}})", true},
      {R"({"app": {"log_details": false}})", false},
      {R"({"app": {"log_details": 1}})",
       std::unexpected("invalid app.log_details a number: expected true or false; records keep their three "
                       "members")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(configuredLogDetails(configurationOf(c.document)), c.details) << c.document;
  }
}

}  // namespace
}  // namespace tarnwick::tasks
