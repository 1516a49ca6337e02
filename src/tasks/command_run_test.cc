/*
 * Checks the parts of a run that can be called without starting a command: the choice of shell by
 * name, the environment a failure command is given, and the choice of that command. The
 * environment tests go through factsOf, which turns the list from failureFacts into a map so that
 * its order doesn't matter. Long outputs are tested twice, first against results written out by
 * hand, then against a slower decoding of the whole output.
 */
#include "tasks/command_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/json.h"
#include "text/utf8.h"

namespace tarnwick::tasks {
namespace {

TEST(ShellNamed, KnowsExactlyCmdAndBash) {
  EXPECT_EQ(shellNamed("cmd"), kCommandInterpreter);
  EXPECT_EQ(shellNamed("bash"), kBash);
  // The empty text names no shell here, though shellForExecMode takes an empty app.exec_mode as
  // cmd before it gets to shellNamed.
  for (const char* other : {"", "CMD", "Bash", "sh", " cmd", "bash ", "/bin/bash"}) {
    EXPECT_EQ(shellNamed(other), std::nullopt) << other;
  }
}

std::map<std::string, std::string> factsOf(const TaskIdentity& task, std::string_view command,
                                           const RunFailure& failure) {
  std::map<std::string, std::string> facts;
  for (const auto& [name, value] : failureFacts(task, command, failure)) {
    // emplace keeps the first value of a repeated name, so without this check a duplicate fact
    // would vanish in the map unnoticed.
    EXPECT_TRUE(facts.emplace(name, value).second) << name;
  }
  return facts;
}

TEST(FailureFacts, TellTheTaskTheErrorItsTimeAndTheOutput) {
  using namespace std::chrono;
  const local_seconds time = local_days{2026y / December / 17} + 7h + 5min + 9s;
  const auto facts = factsOf({12, "*/5 * * * *"}, "backup.sh", {"exit status 3", time, "partial\n"});
  const std::map<std::string, std::string> expected = {
      {"TARNWICK_TASK_ID", "12"},
      {"TARNWICK_TASK_COMMAND", "backup.sh"},
      {"TARNWICK_TASK_SCHEDULE", "*/5 * * * *"},
      {"TARNWICK_ERROR", "exit status 3"},
      {"TARNWICK_OUTPUT", "partial\n"},
      {"TARNWICK_TIME", "2026-12-17 07:05:09"},
  };
  // Comparing whole maps also fails on a fact that was added or left out.
  EXPECT_EQ(facts, expected);
}

// The output as the log shows it, with what no environment can hold replaced, and only its end when long.
TEST(FailureFacts, OutputIsDecodedAndItsLastEightKibibytes) {
  using namespace std::string_literals;
  const std::string replacement = "\xEF\xBF\xBD";
  // 8190 bytes, two short of the limit, so what stands before them decides the cut. With "x" and a
  // three-byte character in front, 8194 bytes put the cut at offset 2, inside the character; with
  // one 'y' fewer, at offset 1, its first byte.
  const std::string tail(8 * 1024 - 2, 'y');
  const struct {
    std::string output;
    std::string given;
  } cases[] = {
      {"", ""},
      {"ok\xFFok", "ok" + replacement + "ok"},
      {"a\0b"s, "a" + replacement + "b"},
      {std::string(100, 'x') + tail, std::string(2, 'x') + tail},
      // A character the cut would split is left out whole; one that begins at the cut is kept.
      {"x\xE4\xB8\xAD" + tail, tail},
      {"x\xE4\xB8\xAD" + tail.substr(1), "\xE4\xB8\xAD" + tail.substr(1)},
  };
  for (const auto& c : cases) {
    const auto facts = factsOf({1, "* * * * *"}, "c", {"exit status 1", {}, c.output});
    EXPECT_EQ(facts.at("TARNWICK_OUTPUT"), c.given) << c.output.size();
  }
}

// Only the end of a long output is decoded, which must give what decoding the whole gives, whatever
// character, broken sequence or NUL lies across the point where that end begins.
TEST(FailureFacts, TheEndOfALongOutputDecodesAsTheWholeDoes) {
  using namespace std::string_literals;
  const auto decodedEndOfWhole = [](const std::string& output) {
    std::string decoded;
    for (const char c : text::replaceInvalidUtf8(output)) {
      if (c == '\0') {
        text::appendUtf8(decoded, text::kReplacementCharacter);
      } else {
        decoded += c;
      }
    }
    std::size_t start = decoded.size() > 8 * 1024 ? decoded.size() - 8 * 1024 : 0;
    while (start < decoded.size() && (static_cast<unsigned char>(decoded[start]) & 0xC0) == 0x80) ++start;
    return decoded.substr(start);
  };
  // Whole characters of four, three and two bytes, one that lacks its last byte, stray
  // continuation bytes, bytes UTF-8 never uses, and NULs, whose s suffix keeps them from ending
  // the literal.
  const std::string pieces[] = {
      "\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\xC3\xA9", "\xE4\xB8", "\x80\x80\x80", "\xFF\xFE", "\0\0"s,
  };
  for (const std::string& piece : pieces) {
    // outputTail keeps 8195 bytes, so these lengths move its start from before the piece, through
    // it, to past its end. With 8192 'y's it keeps the piece's last three bytes, and whatever
    // those decode to falls before the final 8 KiB.
    for (std::size_t after = 8 * 1024 - 4; after <= 8 * 1024 + 4; ++after) {
      const std::string output = std::string(100, 'x') + piece + std::string(after, 'y');
      const auto facts = factsOf({1, "* * * * *"}, "c", {"exit status 1", {}, output});
      EXPECT_EQ(facts.at("TARNWICK_OUTPUT"), decodedEndOfWhole(output)) << piece.size() << " " << after;
    }
  }
}

TEST(FailureCommandFor, TheTasksOwnElseTheConfigurationsElseNone) {
  const auto configuration = [](const char* text) {
    auto parsed = config::parseJson(text, config::MemberNames::kLoweredOutsideLists);
    EXPECT_TRUE(parsed.has_value()) << text;
    return std::move(*parsed);
  };
  RunControls own;
  own.failureCommand = "own";
  const config::JsonValue withDefault = configuration(R"({"app": {"on_failure": "everyone"}})");
  const config::JsonValue withBadDefault = configuration(R"({"app": {"on_failure": 1}})");
  const config::JsonValue withNone = configuration(R"({"app": {"on_failure": null}})");
  EXPECT_EQ(failureCommandFor(own, withDefault), "own");
  // The task's own command is returned before the configuration is looked at, so the unusable
  // value doesn't matter.
  EXPECT_EQ(failureCommandFor(own, withBadDefault), "own");
  EXPECT_EQ(failureCommandFor({}, withDefault), "everyone");
  EXPECT_EQ(failureCommandFor({}, withBadDefault), "");
  EXPECT_EQ(failureCommandFor({}, withNone), "");
}

}  // namespace
}  // namespace tarnwick::tasks
