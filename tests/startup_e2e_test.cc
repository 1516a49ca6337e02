#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "e2e_support.h"

namespace tarnwick::e2e {
namespace {

const std::string kStartupMessage = "程序已启动，请不要关闭终端\n";
const std::string kPrompt = "输入任意键退出\n";
const std::string kEmptyTable =
    ".--------.--------.----------.----------.\n"
    "| 任务ID | 表达式 | 执行命令 | 错误信息 |\n"
    "+--------+--------+----------+----------+\n"
    "'--------'--------'----------'----------'\n";

RunResult runWithConfig(const std::string& config, RunOptions options = {}) {
  ScratchDirectory directory;
  directory.write("config.json", config);
  return runBinary(tarnwickBinary(), directory.path(), options);
}

TEST(StartupTest, WithoutTaskDefinitionsPrintsTheEmptyTableBetweenMessageAndPrompt) {
  for (const std::string config : {"{}", "null", R"({"app":{"crontab_cmd":[]}})",
                                   R"({"app":{"crontab_cmd":{"Cmd":"x","Crontab":"* * * * *"}}})",
                                   R"({"app":{"crontab_cmd":"* * * * *"}})"}) {
    const RunResult result = runWithConfig(config);
    EXPECT_EQ(result.exitStatus, 0) << config;
    EXPECT_EQ(result.standardOutput, kStartupMessage + kEmptyTable + kPrompt) << config;
    EXPECT_EQ(result.standardError, "") << config;
  }
}

TEST(StartupTest, TheWaitEndsAtAnyLineButNotBeforeOne) {
  for (const std::string line : {"\n", "several words here\n", "word"}) {
    RunOptions options;
    options.standardInput = line;
    options.keepInputOpen = line.back() != '\n';
    // A Windows program under Wine may take more than a second to start and end on a busy machine.
    options.timeout = std::chrono::milliseconds(windowsBinaries() ? 5000 : 1500);
    const RunResult result = runWithConfig("{}", options);
    if (options.keepInputOpen) {
      EXPECT_TRUE(result.timedOut) << "a key press without Enter must not end the program";
    } else {
      EXPECT_FALSE(result.timedOut) << line;
      EXPECT_EQ(result.exitStatus, 0) << line;
    }
    EXPECT_TRUE(result.standardOutput.ends_with(kPrompt)) << line;
  }
}

TEST(StartupTest, InterruptsEndTheProcessWithStatusTwoWritingNothing) {
  // Wine turns SIGINT into the console's Ctrl+C event; closing the window, log-off and shut-down, which
  // SIGTERM and SIGHUP stand for on Linux, have no signal that reaches a Windows program under Wine.
  const std::vector<int> signals =
      windowsBinaries() ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGTERM, SIGHUP};
  for (int signalNumber : signals) {
    RunOptions options;
    options.keepInputOpen = true;
    options.signalToSend = signalNumber;
    options.signalAfterOutput = kPrompt;
    const RunResult result =
        runWithConfig(R"({"app":{"crontab_cmd":[{"Cmd":"true","Crontab":"@hourly"}]}})", options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 2) << signalNumber;
    EXPECT_EQ(result.standardOutput, kStartupMessage +
                                         ".--------.---------.----------.----------.\n"
                                         "| 任务ID | 表达式  | 执行命令 | 错误信息 |\n"
                                         "+--------+---------+----------+----------+\n"
                                         "|      1 | @hourly |   true   |   nil    |\n"
                                         "'--------'---------'----------'----------'\n" +
                                         kPrompt);
    EXPECT_EQ(result.standardError, "");
  }
}

// The table shows what the model, the key lookup and the task-definition conversion made of the file.
TEST(StartupTest, ModelKeyLookupAndConversionShowInTheTable) {
  struct Case {
    const char* name;
    std::string config;
    std::string expectedBody;  // the table's body rows
  };
  const std::string sixFields = "expected exactly 5 fields, found 6: [* * * * * *]";
  const Case cases[] = {
      {"only the exact text s selects seconds",
       R"({"app":{"model":"s","crontab_cmd":[{"Cmd":"a","Crontab":"0 0 1 1 * *"}]}})",
       "|      1 | 0 0 1 1 * * |    a     |   nil    |\n"},
      {"a capital S is the standard model",
       R"({"app":{"model":"S","crontab_cmd":[{"Cmd":"a","Crontab":"* * * * * *"}]}})",
       "|      0 | * * * * * * |    a     | " + sixFields + " |\n"},
      {"names are case-insensitive, element members too",
       R"({"APP":{"Model":"s","Crontab_CMD":[{"cmd":"a","CRONTAB":"0 0 1 1 * *"}]}})",
       "|      1 | 0 0 1 1 * * |    a     |   nil    |\n"},
      {"a top-level dotted name is found before the nested one",
       R"({"app.model":"s","app":{"model":"x","crontab_cmd":[{"Cmd":"a","Crontab":"0 0 1 1 * *"}]}})",
       "|      1 | 0 0 1 1 * * |    a     |   nil    |\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = runWithConfig(c.config);
    EXPECT_EQ(result.exitStatus, 0) << c.name;
    const std::size_t bodyStart = result.standardOutput.find("+\n") + 2;
    const std::size_t bodyEnd = result.standardOutput.find("\n'", bodyStart) + 1;
    ASSERT_NE(bodyStart, std::string::npos) << c.name;
    const std::string body = result.standardOutput.substr(bodyStart, bodyEnd - bodyStart);
    // Compare the rows without their column padding so the case reads plainly.
    const auto squeeze = [](std::string text) {
      std::string out;
      for (char ch : text) {
        if (ch != ' ' || (out.empty() || out.back() != ' ')) out += ch;
      }
      return out;
    };
    EXPECT_EQ(squeeze(body), squeeze(c.expectedBody)) << c.name << "\n" << result.standardOutput;
  }
}

TEST(StartupTest, OddTaskDefinitionElementsGiveEmptyFields) {
  // "cmd" beats "Cmd" (later in byte order); a number changes nothing; a text element is an empty record.
  const RunResult result =
      runWithConfig(R"({"app":{"crontab_cmd":[{"Cmd":"first","cmd":"second","Crontab":"@daily"},)"
                    R"({"Cmd":5,"Crontab":"@daily"},"just text"]}})");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.standardOutput.find(" second "), std::string::npos) << result.standardOutput;
  EXPECT_EQ(result.standardOutput.find("first"), std::string::npos) << result.standardOutput;
  EXPECT_NE(result.standardOutput.find("empty spec string"), std::string::npos) << result.standardOutput;
  // Three records: two accepted (IDs 1 and 2 in some order) and one refused.
  EXPECT_NE(result.standardOutput.find("|      0 |"), std::string::npos);
  EXPECT_NE(result.standardOutput.find("|      1 |"), std::string::npos);
  EXPECT_NE(result.standardOutput.find("|      2 |"), std::string::npos);
}

// Chinese texts take two columns; a character of ambiguous width (±) takes two only in East Asian mode,
// which the override variable sets on both platforms whatever the console.
TEST(StartupTest, CjkCommandsAndTheEastAsianOverrideShapeTheTable) {
  const std::string config = R"({"app":{"crontab_cmd":[{"Cmd":"echo 你好 ±1","Crontab":"@daily"}]}})";
  const struct {
    const char* override;
    std::string table;
  } cases[] = {
      {"1",
       ".--------.--------.---------------.----------.\n"
       "| 任务ID | 表达式 |   执行命令    | 错误信息 |\n"
       "+--------+--------+---------------+----------+\n"
       "|      1 | @daily | echo 你好 ±1 |   nil    |\n"
       "'--------'--------'---------------'----------'\n"},
      {"0",
       ".--------.--------.--------------.----------.\n"
       "| 任务ID | 表达式 |   执行命令   | 错误信息 |\n"
       "+--------+--------+--------------+----------+\n"
       "|      1 | @daily | echo 你好 ±1 |   nil    |\n"
       "'--------'--------'--------------'----------'\n"},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.standardInput = "\n";
    options.extraEnvironment = {std::string("TARNWICK_EAST_ASIAN=") + c.override};
    const RunResult result = runWithConfig(config, options);
    EXPECT_EQ(result.exitStatus, 0) << c.override;
    EXPECT_EQ(result.standardOutput, kStartupMessage + c.table + kPrompt) << c.override;
  }
}

// Durations with fractions of 1 to 100 digits in every unit register like any other expression.
TEST(StartupTest, LongDurationFractionsRegister) {
  std::string definitions;
  int count = 0;
  for (const char* unit : {"ns", "us", "\u00B5s", "\u03BCs", "ms", "s", "m", "h"}) {
    for (int digits = 1; digits <= 100; ++digits) {
      for (const std::string& fraction : {std::string(digits - 1, '0') + "1", std::string(digits, '9')}) {
        if (count++ > 0) definitions += ",";
        definitions += R"({"Cmd":"true","Crontab":"@every 0.)" + fraction + unit + R"("})";
      }
    }
  }
  RunOptions options;
  options.standardInput = "\n";
  // Should the line come after the first activation (a slow start under a sanitizer on a busy machine), the
  // end waits until the runs of all 1600 entries have been started, which takes a while there.
  options.timeout = std::chrono::seconds(60);
  const RunResult result =
      runWithConfig(R"({"app":{"exec_mode":"bash","crontab_cmd":[)" + definitions + "]}}", options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  std::size_t accepted = 0;
  for (std::size_t at = result.standardOutput.find(" nil "); at != std::string::npos;
       at = result.standardOutput.find(" nil ", at + 1)) {
    ++accepted;
  }
  EXPECT_EQ(accepted, static_cast<std::size_t>(count));
  EXPECT_NE(result.standardOutput.find("|   " + std::to_string(count) + " |"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::e2e
