#include "config/configuration_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/key_lookup.h"
#include "config/known_keys.h"
#include "config/task_definitions.h"

namespace tarnwick::config {
namespace {

using Warnings = std::vector<std::string>;

// The warnings about a whole configuration file, read as tarnwick reads it.
Warnings warningsOf(const std::string& document) {
  const auto root = parseJson(document, MemberNames::kLoweredOutsideLists);
  EXPECT_TRUE(root.has_value()) << document;
  return root ? configurationWarnings(*root) : Warnings{"(not JSON)"};
}

// A configuration with these members in app beside one good task.
std::string withApp(const std::string& members) {
  return R"({"app": {)" + members + R"(, "crontab_cmd": [{"Cmd": "x", "Crontab": "@daily"}]}})";
}

// A configuration whose tasks are these.
std::string withTasks(const std::string& tasks) { return R"({"app": {"crontab_cmd": [)" + tasks + "]}}"; }

const std::string kNoTasks = "no tasks: app.crontab_cmd is missing, empty or not a list";

struct Case {
  std::string name;
  std::string document;
  Warnings expected;
};

void expectWarnings(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(warningsOf(c.document), c.expected) << c.name << ": " << c.document;
}

TEST(ConfigurationWarningsTest, KnownKeysInAnyCaseAndCommentsGiveNone) {
  expectWarnings({
      {"every key, in other cases",
       R"({"APP": {"Model": "s", "EXEC_MODE": "bash", "Reload": false, "On_Failure": "x", "Crontab_Cmd": [
           {"CMD": "x", "crontab": "@daily", "TIMEOUT": "1s", "overlap": "skip", "catchUp": "once",
            "DIR": "", "env": {"Timout": "a name, not a key"}, "onFailure": ""}]}})",
       {}},
      {"comments at every level",
       R"({"_comment": 1, "#about": {"Timout": 1}, "app": {"_crontab_cmds": [], "#exec-mode": "bash",
           "crontab_cmd": [{"Cmd": "x", "Crontab": "@daily", "_Timout": "2s", "#": ""}]}})",
       {}},
      {"a setting written with its dotted path",
       R"({"app.model": "s", "App.Crontab_Cmd": [{"Cmd": "x", "Crontab": "@daily"}]})",
       {}},
      // What a value of another kind means is for the reading of that setting to say.
      {"a setting's value is not looked into", withApp(R"("reload": {"Timout": 1}, "on_failure": [{}])"), {}},
      {"an element that is no object is refused by its registration",
       withTasks(R"({"Cmd": "x"}, "x", 5)"),
       {}},
  });
}

TEST(ConfigurationWarningsTest, AnUnknownKeyIsNamedWithTheNearestKnownOneOfItsLevel) {
  expectWarnings({
      {"a task's key",
       withTasks(R"({"Cmd": "a", "Crontab": "@daily"}, {"Cmd": "b", "Crontab": "@daily"},
                   {"Cmd": "c", "Crontab": "@daily", "Timout": "2s"})"),
       {R"(unknown key "Timout" in task 3; did you mean "Timeout"?)"}},
      {"app's key",
       R"({"app": {"crontab_cmds": [{"Cmd": "x", "Crontab": "@daily"}]}})",
       {R"(unknown key "crontab_cmds" in app; did you mean "crontab_cmd"?)", kNoTasks}},
      {"a top-level key",
       R"({"ap": {"crontab_cmd": []}})",
       {R"(unknown key "ap" at the top level; did you mean "app"?)", kNoTasks}},
      {"a dotted one at the top level",
       R"({"app.modle": "s", "app.crontab_cmd": [{"Cmd": "x", "Crontab": "@daily"}]})",
       {R"(unknown key "app.modle" at the top level; did you mean "app.model"?)"}},
      {"the other spelling of a level",
       withApp(R"("onfailure": "x")"),
       {R"(unknown key "onfailure" in app; did you mean "on_failure"?)"}},
      {"the other spelling of a level, in a task",
       withTasks(R"({"Cmd": "x", "Crontab": "@daily", "on_failure": ""})"),
       {R"(unknown key "on_failure" in task 1; did you mean "OnFailure"?)"}},
      // The key as written, lowered outside the task list as the reader lowers it, in quotation marks.
      {"a name that needs escaping",
       withApp(R"("Exec\nMode": "bash")"),
       {R"(unknown key "exec\u000amode" in app; did you mean "exec_mode"?)"}},
      // Case is forgiven only as the task's keys are matched: in ASCII. The dotted capital I lowers to "i".
      {"a non-ASCII capital",
       withTasks(R"({"Cmd": "x", "Crontab": "@daily", "D\u0130r": "/tmp"})"),
       {"unknown key \"D\u0130r\" in task 1; did you mean \"Dir\"?"}},
      {"the settings in byte order of their names, then the tasks",
       R"({"zz": 1, "app": {"modle": "s", "crontab_cmd": [{"Cmd": "x", "Crontab": "@daily", "Dri": "/"}]}, "aa": 2})",
       {R"(unknown key "aa" at the top level)", R"(unknown key "modle" in app; did you mean "model"?)",
        R"(unknown key "zz" at the top level)", R"(unknown key "Dri" in task 1; did you mean "Dir"?)"}},
  });
}

// Close: within one edit of a key of up to four characters, within two of a longer one; a swap of
// neighbours is one edit.
TEST(ConfigurationWarningsTest, OnlyACloseKeyIsSuggested) {
  struct Closeness {
    std::string written;
    std::string suggested;  // empty for none
  };
  const Closeness cases[] = {
      {"Dri", "Dir"},        // one swap
      {"Cmnd", "Cmd"},       // one insertion
      {"Cmmnd", ""},         // two edits of a short key
      {"Command", ""},       // far from every key
      {"Timot", "Timeout"},  // two deletions
      {"Tmot", ""},          // three
      {"Ovelrap", "Overlap"}, {"CatchUP_", "CatchUp"}, {"Crontab2", "Crontab"}, {"Cron", ""}, {"x", ""},
  };
  for (const Closeness& c : cases) {
    std::string expected = "unknown key \"" + c.written + "\" in task 1";
    if (!c.suggested.empty()) expected += "; did you mean \"" + c.suggested + "\"?";
    EXPECT_EQ(warningsOf(withTasks(R"({"Cmd": "x", "Crontab": "@daily", ")" + c.written + R"(": ""})")),
              Warnings{expected})
        << c.written;
  }
}

TEST(ConfigurationWarningsTest, ATaskWithoutACommandAndNoTasksAreWarnedAbout) {
  expectWarnings({
      {"a command in place of Cmd",
       withTasks(R"({"Command": "backup.sh", "Crontab": "@daily"})"),
       {R"(unknown key "Command" in task 1)", "task 1 has an empty command"}},
      {"empty, missing and not a text",
       withTasks(
           R"({"Cmd": "", "Crontab": "@daily"}, {"Crontab": "@daily"}, {"Cmd": "x", "Crontab": "@daily"},
                   {"Cmd": 5, "Crontab": "@daily"}, {"Cmd": null})"),
       {"task 1 has an empty command", "task 2 has an empty command", "task 4 has an empty command",
        "task 5 has an empty command"}},
      // As the reader takes them: of several spellings the last in byte order counts.
      {"a later spelling that empties the command",
       withTasks(R"({"Cmd": "x", "cmd": "", "Crontab": "@daily"})"),
       {"task 1 has an empty command"}},
      {"an empty list", withTasks(""), {kNoTasks}},
      {"no list", R"({"app": {"crontab_cmd": {"Cmd": "x", "Crontab": "@daily"}}})", {kNoTasks}},
      {"null", R"({"app": {"crontab_cmd": null}})", {kNoTasks}},
      {"no app", "{}", {kNoTasks}},
      {"app no object", R"({"app": "tasks"})", {kNoTasks}},
      {"a null configuration", "null", {kNoTasks}},
  });
}

// A key in the list that nothing reads would pass a misspelling as known.
TEST(ConfigurationWarningsTest, EveryKnownTaskKeyIsRead) {
  for (const std::string_view key : kKnownTaskKeys) {
    const std::string document = withTasks(R"({")" + std::string(key) + R"(": "x"})");
    const auto root = parseJson(document, MemberNames::kLoweredOutsideLists);
    ASSERT_TRUE(root.has_value());
    const std::vector<CrontabCmdList> definitions = readTaskDefinitions(lookupIn(*root, kTaskListPath));
    ASSERT_EQ(definitions.size(), 1u);
    EXPECT_NE(definitions[0], CrontabCmdList{}) << key;
  }
}

}  // namespace
}  // namespace tarnwick::config
