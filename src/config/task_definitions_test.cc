/*
 * Checks how the task list of a configuration becomes records, going through the real parser and
 * key lookup instead of values built by hand. definitionsOf runs that whole path, so the lowering
 * of outer names and the kept case of names inside the list both take part. The first tests fix
 * how many records come out and which spelling fills the command and the expression. The others
 * check that run controls and environments keep enough of a wrong value to be reported later.
 */
#include "config/task_definitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/key_lookup.h"

namespace tarnwick::config {
namespace {

// The task definitions of a whole configuration file, as the main flow gets them.
std::vector<CrontabCmdList> definitionsOf(const std::string& document) {
  // Lowering is what lets "APP" and "Crontab_Cmd" be found below; the names inside the tasks are
  // left for readTaskDefinitions to match.
  const auto root = parseJson(document, MemberNames::kLoweredOutsideLists);
  // A fatal assertion cannot be used in a function that returns a value, so a refused document is
  // reported here and then yields an empty list.
  EXPECT_TRUE(root.has_value()) << document;
  // The lookup result points into root, which dies on return; the records hold strings of their
  // own and may outlive it.
  return root ? readTaskDefinitions(lookupIn(*root, "app.crontab_cmd")) : std::vector<CrontabCmdList>{};
}

// Reduces each record to command and expression, so the expected table stays readable. Differences
// in the run controls do not show in it.
std::vector<std::pair<std::string, std::string>> fields(const std::vector<CrontabCmdList>& definitions) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const CrontabCmdList& definition : definitions)
    result.emplace_back(definition.Cmd, definition.Crontab);
  return result;
}

TEST(TaskDefinitionsTest, AnythingButAListGivesNoDefinitions) {
  // A null pointer is what the lookup returns for a missing path, and also for a member that is
  // null.
  EXPECT_TRUE(readTaskDefinitions(nullptr).empty());
  for (const char* value :
       {"null", "{}", R"({"Cmd": "x", "Crontab": "* * * * *"})", "\"text\"", "1", "true", "[]"}) {
    EXPECT_TRUE(definitionsOf(std::string(R"({"app": {"crontab_cmd": )") + value + "}}").empty()) << value;
  }
  // Here the root itself is null: a valid document, but one without keys.
  EXPECT_TRUE(definitionsOf("null").empty());
}

TEST(TaskDefinitionsTest, EveryElementGivesOneDefinition) {
  const auto definitions = definitionsOf(R"({"APP": {"Crontab_Cmd": [
      {"Cmd": "echo a", "Crontab": "* * * * *"},
      "text", 1, null, true, [], {},
      {"cmd": "lower", "CRONTAB": "upper"},
      {"cMd": "mixed", "crontab": "@hourly", "Other": "ignored", "Cmdx": "ignored", "command": "ignored"},
      {"Cmd": 5, "Crontab": true},
      {"Cmd": "a<b>&c \"q\"", "Crontab": ["list"]},
      {"Cmd": "A", "cmd": "B"},
      {"cmd": "B", "Cmd": "A"},
      {"Cmd": "kept", "cmd": 7},
      {"Cmd": "b", "CMD": "a"},
      {"Cmd": "first", "Cmd": "second"}
  ]}})");
  // Position matters: the six elements from "text" to {} each give an empty record, so later tasks
  // keep their index in the list. In the last input both names are spelled alike, and the parser
  // has already kept only the later one before the records are read.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"echo a", "* * * * *"},
      {"", ""},
      {"", ""},
      {"", ""},
      {"", ""},
      {"", ""},
      {"", ""},
      {"lower", "upper"},
      {"mixed", "@hourly"},
      {"", ""},
      {"a<b>&c \"q\"", ""},
      {"B", ""},     // "cmd" follows "Cmd" in byte order
      {"B", ""},     // whatever the order in the file
      {"kept", ""},  // a number changes nothing
      {"b", ""},     // names inside lists keep their case: "CMD" < "Cmd"
      {"second", ""},
  };
  EXPECT_EQ(fields(definitions), expected);
}

// The run controls keep what the configuration wrote, whatever its kind, for the registration to judge.
TEST(TaskDefinitionsTest, RunControlsKeepTheirValueOfAnyKind) {
  using Kind = RunControlSetting::Kind;
  const auto definitions = definitionsOf(R"({"app": {"crontab_cmd": [
      {"Cmd": "a"},
      {"Cmd": "b", "Overlap": "skip"},
      {"Cmd": "c", "OVERLAP": null},
      {"Cmd": "d", "overlap": 3},
      {"Cmd": "e", "Overlap": false},
      {"Cmd": "f", "Overlap": ["skip"]},
      {"Cmd": "g", "Overlap": {}}
  ]}})");
  // A missing control and a null one both give the default record and cannot be told apart. A
  // boolean is recorded by its value, "false", a number only by its kind.
  const std::vector<RunControlSetting> expected = {{},
                                                   {Kind::kText, "skip"},
                                                   {},
                                                   {Kind::kOther, "a number"},
                                                   {Kind::kOther, "false"},
                                                   {Kind::kOther, "a list"},
                                                   {Kind::kOther, "an object"}};
  // Stops the test on a mismatch, because the loop below indexes both lists by the expected size.
  ASSERT_EQ(definitions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(definitions[i].Overlap, expected[i]) << definitions[i].Cmd;
  }
}

// The folder, the environment and the failure command keep what the configuration wrote; the names of an
// environment keep their case, as every name inside the task list does.
TEST(TaskDefinitionsTest, FolderEnvironmentAndFailureCommandKeepWhatWasWritten) {
  using Kind = RunControlSetting::Kind;
  using EnvKind = EnvironmentSetting::Kind;
  const auto definitions = definitionsOf(R"({"app": {"crontab_cmd": [
      {"Cmd": "a", "dir": "sub", "ENV": {"Path": "/x", "A": 1, "b": null}, "onFailure": "notify"},
      {"Cmd": "b", "Env": "X=1", "OnFailure": 3, "DIR": ["x"]},
      {"Cmd": "c", "Env": null, "Dir": null},
      {"Cmd": "d", "Env": {}}
  ]}})");
  ASSERT_EQ(definitions.size(), 4u);
  EXPECT_EQ(definitions[0].Dir, (RunControlSetting{Kind::kText, "sub"}));
  // The variables come in byte order, not file order: A (0x41), Path (0x50), b (0x62). The null
  // variable stays in the list as an absent setting and is not dropped.
  const EnvironmentSetting firstEnv{
      EnvKind::kObject, "", {{"A", {Kind::kOther, "a number"}}, {"Path", {Kind::kText, "/x"}}, {"b", {}}}};
  EXPECT_EQ(definitions[0].Env, firstEnv);
  EXPECT_EQ(definitions[0].OnFailure, (RunControlSetting{Kind::kText, "notify"}));
  // Only the kind is recorded, not "X=1" itself, unlike Dir or OnFailure, whose texts are kept.
  EXPECT_EQ(definitions[1].Env, (EnvironmentSetting{EnvKind::kOther, "a text", {}}));
  EXPECT_EQ(definitions[1].OnFailure, (RunControlSetting{Kind::kOther, "a number"}));
  EXPECT_EQ(definitions[1].Dir, (RunControlSetting{Kind::kOther, "a list"}));
  EXPECT_EQ(definitions[2].Env, EnvironmentSetting{});
  EXPECT_EQ(definitions[2].Dir, RunControlSetting{});
  // An empty object stays distinct from a missing or null environment: its kind is kObject with no
  // variables.
  EXPECT_EQ(definitions[3].Env, (EnvironmentSetting{EnvKind::kObject, "", {}}));
}

}  // namespace
}  // namespace tarnwick::config
