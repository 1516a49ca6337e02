/*
 * Checks how task definitions are read into run controls, and the exact wording of refusals and
 * descriptions. Small builders make a definition that is plain but for the setting under test;
 * readRunControls reads it, and describeRunControls often shows the result. Many cases sit in
 * tables whose rows pair a setting with its expected outcome. Dir is tested against the real file
 * system through a scratch folder, the other keys without needing one. Repeated names are not
 * exercised here.
 */
#include "tasks/run_controls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/file_system_testing.h"

namespace tarnwick::tasks {
namespace {

using Kind = config::RunControlSetting::Kind;

// The braces fill the definition in member order: command, expression, Timeout, Overlap. Members
// after these keep their defaults, so the other controls stay unset. Reordering the struct's
// members would change what these builders set.
config::CrontabCmdList withControls(config::RunControlSetting timeout, config::RunControlSetting overlap) {
  return {"echo", "* * * * *", std::move(timeout), std::move(overlap)};
}

// The empty braces leave Timeout absent, so a refusal can come only from Overlap.
config::CrontabCmdList withOverlap(config::RunControlSetting overlap) {
  return withControls({}, std::move(overlap));
}

TEST(RunControls, OverlapIsAllowUnlessSkipIsAsked) {
  // Absent, empty and "allow" must be indistinguishable afterwards: no flag is set and the
  // description is empty, without even a pair of brackets.
  for (const config::RunControlSetting& allowing :
       {config::RunControlSetting{}, config::RunControlSetting{Kind::kText, ""},
        config::RunControlSetting{Kind::kText, "allow"}}) {
    const auto controls = readRunControls(withOverlap(allowing));
    ASSERT_TRUE(controls.has_value()) << allowing.text;
    EXPECT_FALSE(controls->skipWhileRunning);
    EXPECT_EQ(describeRunControls(*controls), "");
  }
  const auto skipping = readRunControls(withOverlap({Kind::kText, "skip"}));
  ASSERT_TRUE(skipping.has_value());
  EXPECT_TRUE(skipping->skipWhileRunning);
  EXPECT_EQ(describeRunControls(*skipping), "(overlap skip)");
}

// Matching is exact, so a capital letter or a leading space is enough to refuse. The kOther rows
// show their text without quotes, the kText rows with them.
TEST(RunControls, AnyOtherValueRefusesTheTaskNamingKeyAndValue) {
  const struct {
    config::RunControlSetting overlap;
    const char* refusal;
  } cases[] = {
      {{Kind::kText, "Skip"}, R"(invalid Overlap "Skip": expected "allow" or "skip")"},
      {{Kind::kText, " skip"}, R"(invalid Overlap " skip": expected "allow" or "skip")"},
      {{Kind::kText, "forbid"}, R"(invalid Overlap "forbid": expected "allow" or "skip")"},
      {{Kind::kOther, "a number"}, R"(invalid Overlap a number: expected "allow" or "skip")"},
      {{Kind::kOther, "true"}, R"(invalid Overlap true: expected "allow" or "skip")"},
  };
  for (const auto& c : cases) {
    const auto controls = readRunControls(withOverlap(c.overlap));
    // A fatal assertion ends the test here, because error() may not be called on a result that
    // holds a value.
    ASSERT_FALSE(controls.has_value()) << c.refusal;
    EXPECT_EQ(controls.error(), c.refusal);
  }
}

TEST(RunControls, TimeoutIsADurationAsEveryAcceptsItLongerThanZero) {
  const struct {
    config::RunControlSetting timeout;
    // An empty optional is the expected outcome for rows that set no limit, which keeps "no limit"
    // apart from a limit of zero, a value that is refused.
    std::optional<std::chrono::nanoseconds> limit;
  } accepted[] = {
      {{}, std::nullopt},
      {{Kind::kText, ""}, std::nullopt},
      {{Kind::kText, "90s"}, std::chrono::seconds{90}},
      {{Kind::kText, "1h30m"}, std::chrono::minutes{90}},
      {{Kind::kText, "2.5m"}, std::chrono::seconds{150}},
      {{Kind::kText, "1ns"}, std::chrono::nanoseconds{1}},
  };
  for (const auto& c : accepted) {
    const auto controls = readRunControls(withControls(c.timeout, {}));
    ASSERT_TRUE(controls.has_value()) << c.timeout.text;
    // Comparing optionals covers both sorts of row at once. The seconds and minutes of the table
    // convert exactly to nanoseconds: "2.5m" is 150 seconds, and "1ns" is the smallest limit above
    // zero.
    EXPECT_EQ(controls->timeout, c.limit) << c.timeout.text;
  }
  // With two controls set, the description has to follow its fixed order and put a comma between
  // them.
  const auto both = readRunControls(withControls({Kind::kText, "10m"}, {Kind::kText, "skip"}));
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(describeRunControls(*both), "(timeout 10m, overlap skip)");
  // The duration is shown as it was written, not worked out again as 90 minutes.
  EXPECT_EQ(describeRunControls(*readRunControls(withControls({Kind::kText, "1h30m"}, {}))),
            "(timeout 1h30m)");
}

// "0s" and "-5m" get through the parser and fail the check for a length above zero. The kOther
// rows are refused before the parser is called, and so get the general hint with its examples.
TEST(RunControls, ABadTimeoutRefusesTheTaskNamingKeyAndValue) {
  const struct {
    config::RunControlSetting timeout;
    const char* refusal;
  } cases[] = {
      {{Kind::kText, "0s"}, R"(invalid Timeout "0s": expected a duration longer than zero)"},
      {{Kind::kText, "-5m"}, R"(invalid Timeout "-5m": expected a duration longer than zero)"},
      {{Kind::kOther, "a number"},
       R"(invalid Timeout a number: expected a duration such as "90s" or "1h30m")"},
      {{Kind::kOther, "true"}, R"(invalid Timeout true: expected a duration such as "90s" or "1h30m")"},
  };
  for (const auto& c : cases) {
    const auto controls = readRunControls(withControls(c.timeout, {}));
    ASSERT_FALSE(controls.has_value()) << c.refusal;
    EXPECT_EQ(controls.error(), c.refusal);
  }
  // A text the duration parser refuses carries the parser's reason.
  const auto unreadable = readRunControls(withControls({Kind::kText, "soon"}, {}));
  ASSERT_FALSE(unreadable.has_value());
  // Only the beginning is compared, as the rest is the parser's own wording and may change without
  // harm to this test.
  EXPECT_TRUE(unreadable.error().starts_with(R"(invalid Timeout "soon": )")) << unreadable.error();
}

// CatchUp is "none" unless "once" is asked for; any other value refuses the task, naming key and value.
TEST(RunControls, CatchUpIsNoneOrOnce) {
  // One table holds accepted and refused rows; an empty refusal marks the accepted ones, and
  // `once` matters only for those.
  const struct {
    config::RunControlSetting catchUp;
    bool once;
    const char* refusal;  // empty when accepted
  } cases[] = {
      {{}, false, ""},
      {{Kind::kText, ""}, false, ""},
      {{Kind::kText, "none"}, false, ""},
      {{Kind::kText, "once"}, true, ""},
      {{Kind::kText, "Once"}, false, R"(invalid CatchUp "Once": expected "none" or "once")"},
      {{Kind::kText, "always"}, false, R"(invalid CatchUp "always": expected "none" or "once")"},
      {{Kind::kOther, "true"}, false, R"(invalid CatchUp true: expected "none" or "once")"},
  };
  for (const auto& c : cases) {
    // CatchUp is the fifth member, so the two empty settings before it stand for Timeout and
    // Overlap.
    config::CrontabCmdList definition{"echo", "* * * * *", {}, {}, c.catchUp};
    const auto controls = readRunControls(definition);
    // Adds the row's text to failure messages in the rest of this pass, since the loop body has
    // several checks.
    SCOPED_TRACE(c.catchUp.text);
    if (*c.refusal != '\0') {
      ASSERT_FALSE(controls.has_value());
      EXPECT_EQ(controls.error(), c.refusal);
      // A refused row has no controls to look at, so the checks below are skipped for it.
      continue;
    }
    ASSERT_TRUE(controls.has_value()) << controls.error();
    EXPECT_EQ(controls->catchUpOnce, c.once);
    EXPECT_EQ(describeRunControls(*controls), c.once ? "(catch-up once)" : "");
  }
}

// Dir is set by name after construction, so this builder does not depend on where Dir stands among
// the members.
config::CrontabCmdList withDir(config::RunControlSetting dir) {
  config::CrontabCmdList definition{"echo", "* * * * *", {}, {}};
  definition.Dir = std::move(dir);
  return definition;
}

// A folder is taken from the working folder when relative, and must exist when the task is registered.
TEST(RunControls, DirNamesAFolderThatExists) {
  // Real entries are needed because the default file system is the local one: "file" exists but is
  // no folder, "sub" is a folder, and "gone" is never created.
  const testing::ScratchDirectory scratch("run-controls-test");
  scratch.write("file", "");
  std::filesystem::create_directory(scratch.path() / "sub");
  const std::string absolute = scratch / "sub";

  const auto named = readRunControls(withDir({Kind::kText, absolute}));
  ASSERT_TRUE(named.has_value()) << named.error();
  EXPECT_EQ(named->workingDirectory, absolute);
  EXPECT_EQ(describeRunControls(*named), "(dir " + absolute + ")");
  // The relative "sub" joined to the scratch folder must give the same text as the absolute path
  // above, which shows that the stored folder is written out in full.
  const auto fromWorkingFolder =
      readRunControls(withDir({Kind::kText, "sub"}), platform::localFileSystem(), scratch.path().string());
  ASSERT_TRUE(fromWorkingFolder.has_value()) << fromWorkingFolder.error();
  EXPECT_EQ(fromWorkingFolder->workingDirectory, absolute);
  // Without a working folder of the registration's own, the process's.
  const auto fromProcessFolder = readRunControls(withDir({Kind::kText, "."}));
  ASSERT_TRUE(fromProcessFolder.has_value()) << fromProcessFolder.error();
  EXPECT_TRUE(std::filesystem::path(fromProcessFolder->workingDirectory).is_absolute());
  // The two paths are compared by the folder they lead to, not by their text, which may differ
  // where a link is on the way.
  EXPECT_TRUE(
      std::filesystem::equivalent(fromProcessFolder->workingDirectory, std::filesystem::current_path()));
  for (const config::RunControlSetting& none :
       {config::RunControlSetting{}, config::RunControlSetting{Kind::kText, ""}}) {
    // No folder is looked up for these; the empty result means the working folder itself.
    EXPECT_EQ(readRunControls(withDir(none))->workingDirectory, "");
  }

  const std::string missing = scratch / "gone";
  const auto gone = readRunControls(withDir({Kind::kText, missing}));
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().starts_with("invalid Dir \"" + missing + "\": ")) << gone.error();
  // The text before the path, from "invalid" to the opening quote, is 13 characters, so the search
  // starts just past the closing quote. It must find the path a second time, in the file system's
  // own reason.
  EXPECT_NE(gone.error().find(missing, missing.size() + 14), std::string::npos) << gone.error();
  const auto file = readRunControls(withDir({Kind::kText, scratch / "file"}));
  ASSERT_FALSE(file.has_value());
  // The path appears twice: first quoted as configured, then as resolved. They are equal here
  // because the configured path is already absolute.
  EXPECT_EQ(file.error(),
            "invalid Dir \"" + (scratch / "file") + "\": " + (scratch / "file") + " is not a folder");
  const auto number = readRunControls(withDir({Kind::kOther, "a number"}));
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error(), "invalid Dir a number: expected the text of a folder");
}

// An environment is an object of names and texts; refusals name the key and the name, never a value.
TEST(RunControls, EnvIsAnObjectOfNamesAndTexts) {
  using EnvKind = config::EnvironmentSetting::Kind;
  using namespace std::string_literals;
  // The definition is made with default settings and gets only its Env replaced, so a refusal can
  // come from nothing else.
  const auto withEnv = [](config::EnvironmentSetting env) {
    config::CrontabCmdList definition{"echo", "* * * * *", {}, {}};
    definition.Env = std::move(env);
    return definition;
  };
  const auto accepted = readRunControls(
      withEnv({EnvKind::kObject, "", {{"LANG", {Kind::kText, "C.UTF-8"}}, {"TOKEN", {Kind::kText, ""}}}}));
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  // The whole list is compared, order included. TOKEN shows that an empty text is a legal value
  // and stays in the list.
  EXPECT_EQ(accepted->environment, (platform::EnvironmentVariables{{"LANG", "C.UTF-8"}, {"TOKEN", ""}}));
  EXPECT_EQ(describeRunControls(*accepted), "(env 2 names)");
  // A single variable checks the singular "name", and the exact text leaves no room for the value.
  const auto one = readRunControls(withEnv({EnvKind::kObject, "", {{"A", {Kind::kText, "secret"}}}}));
  EXPECT_EQ(describeRunControls(*one), "(env 1 name)");
  // An absent Env and an object without entries must come to the same: no variables and no mention
  // in the description.
  for (const config::EnvironmentSetting& none :
       {config::EnvironmentSetting{}, config::EnvironmentSetting{EnvKind::kObject, "", {}}}) {
    const auto controls = readRunControls(withEnv(none));
    ASSERT_TRUE(controls.has_value());
    EXPECT_TRUE(controls->environment.empty());
    EXPECT_EQ(describeRunControls(*controls), "");
  }

  const struct {
    config::EnvironmentSetting env;
    // A std::string and not a const char*, because one expected refusal contains a NUL, at which a
    // C string would end. The s suffix on the literals keeps the characters after it.
    std::string refusal;
  } refused[] = {
      {{EnvKind::kOther, "a text", {}}, "invalid Env a text: expected an object of names and texts"},
      {{EnvKind::kOther, "a list", {}}, "invalid Env a list: expected an object of names and texts"},
      {{EnvKind::kObject, "", {{"", {Kind::kText, "x"}}}},
       R"(invalid Env name "": expected a name that is not empty and holds no "=")"},
      {{EnvKind::kObject, "", {{"A=B", {Kind::kText, "x"}}}},
       R"(invalid Env name "A=B": expected a name that is not empty and holds no "=")"},
      {{EnvKind::kObject, "", {{"A\0B"s, {Kind::kText, "x"}}}},
       "invalid Env name \"A\0B\": expected a name that is not empty and holds no \"=\""s},
      {{EnvKind::kObject, "", {{"N", {Kind::kOther, "a number"}}}},
       R"(invalid Env "N": expected a text value, not a number)"},
      {{EnvKind::kObject, "", {{"N", {}}}}, R"(invalid Env "N": expected a text value, not null)"},
      {{EnvKind::kObject, "", {{"N", {Kind::kText, "se\0cret"s}}}},
       R"(invalid Env "N": expected a text value without NUL characters)"},
  };
  // The refused names and values cover both levels: first an Env that is no object, then single
  // entries in an object. Entries with a bad name carry a good value, so the name alone causes the
  // refusal.
  for (const auto& c : refused) {
    const auto controls = readRunControls(withEnv(c.env));
    ASSERT_FALSE(controls.has_value()) << c.refusal;
    EXPECT_EQ(controls.error(), c.refusal);
    EXPECT_EQ(controls.error().find("secret"), std::string::npos);
  }
}

TEST(RunControls, OnFailureIsACommandText) {
  const auto withOnFailure = [](config::RunControlSetting onFailure) {
    // A timeout is set as well, so that the description below shows the command placed after
    // another control.
    config::CrontabCmdList definition{"echo", "* * * * *", {Kind::kText, "1m"}, {}};
    definition.OnFailure = std::move(onFailure);
    return definition;
  };
  const auto named = readRunControls(withOnFailure({Kind::kText, "notify \"$X\"\nagain"}));
  ASSERT_TRUE(named.has_value());
  // The command is stored exactly as written, quotes and newline included; escaping belongs to the
  // description only, so what is run is not altered.
  EXPECT_EQ(named->failureCommand, "notify \"$X\"\nagain");
  // Kept on its line.
  EXPECT_EQ(describeRunControls(*named), "(timeout 1m, on failure: notify \"$X\"\\u000aagain)");
  // An absent setting is no error and leaves the command empty.
  EXPECT_EQ(readRunControls(withOnFailure({}))->failureCommand, "");
  const auto number = readRunControls(withOnFailure({Kind::kOther, "a number"}));
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error(), "invalid OnFailure a number: expected a command text");
}

// A name is a short word that needs no quoting on a command line; anything else refuses the task.
TEST(RunControls, NameIsAShortWordOfLettersDigitsAndDotsDashesUnderscores) {
  const auto withName = [](config::RunControlSetting name) {
    // The timeout of one minute lets the description show that the name comes first.
    config::CrontabCmdList definition{"echo", "* * * * *", {Kind::kText, "1m"}, {}};
    definition.Name = std::move(name);
    return definition;
  };
  // The samples use each permitted kind of character, and the last is exactly 64 long, the upper
  // limit; its counterpart of 65 is among the refused.
  for (const std::string& accepted :
       {std::string("backup"), std::string("Nightly.db_dump-2"), std::string(64, 'n')}) {
    const auto controls = readRunControls(withName({Kind::kText, accepted}));
    ASSERT_TRUE(controls.has_value()) << accepted << ": " << controls.error();
    EXPECT_EQ(controls->name, accepted);
  }
  EXPECT_EQ(describeRunControls(*readRunControls(withName({Kind::kText, "backup"}))),
            "(name backup, timeout 1m)");
  // Absent is the one way to have no name, since the empty text heads the list of refused ones.
  EXPECT_EQ(readRunControls(withName({}))->name, "");

  const std::string expected = R"(: expected 1 to 64 letters, digits, ".", "_" or "-")";
  // The literal with the non-ASCII letter is split after \xA4 because the "c" that follows is a
  // hex digit and would be read as part of the escape. The quoted refusal must carry the same two
  // bytes unchanged.
  const std::vector<std::pair<config::RunControlSetting, std::string>> refused = {
      {{Kind::kText, ""}, R"(invalid Name "")" + expected},
      {{Kind::kText, "db backup"}, R"(invalid Name "db backup")" + expected},
      {{Kind::kText,
        "b\xC3\xA4"
        "ckup"},
       "invalid Name \"b\xC3\xA4"
       "ckup\"" +
           expected},
      {{Kind::kText, "a/b"}, R"(invalid Name "a/b")" + expected},
      {{Kind::kText, std::string(65, 'n')}, "invalid Name \"" + std::string(65, 'n') + "\"" + expected},
      {{Kind::kOther, "a number"}, "invalid Name a number" + expected},
  };
  for (const auto& [name, error] : refused) {
    const auto controls = readRunControls(withName(name));
    ASSERT_FALSE(controls.has_value()) << name.text;
    EXPECT_EQ(controls.error(), error);
  }
}

}  // namespace
}  // namespace tarnwick::tasks
