/*
 * Checks the logger from the call to the finished line: how operands become a message, which local
 * time the record carries, where it goes and what is reported when it cannot be written.
 * LoggerTest uses an output that keeps each write in memory, and its clock stands still unless a
 * test sets it, so whole records can be compared as text. LoggerWithFilesTest puts the rotating
 * writer behind the logger and reads the day's file back from the workspace. In both, the error
 * sink collects its lines, so tests can also count the reports.
 */
#include "logging/logger.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <thread>

#include "logging/logging_test_support.h"
#include "logging/rotating_writer.h"
#include "platform/zone_database.h"

namespace tarnwick::logging {
namespace {

using namespace std::chrono;
using testing::CollectedLines;
using testing::FakeClock;
using testing::WorkspaceKind;

// Keeps every write; fails with the given error while one is set.
class CollectingOutput final : public Output {
 public:
  std::expected<std::size_t, platform::Error> write(std::string_view bytes) override {
    // Counted before the failure check, so failed attempts show in calls but not in writes.
    ++calls;
    if (failure) return std::unexpected(*failure);
    writes.emplace_back(bytes);
    return bytes.size();
  }
  std::vector<std::string> writes;
  std::optional<platform::Error> failure;
  int calls = 0;
};

using testing::shanghai;

class LoggerTest : public ::testing::Test {
 protected:
  CollectingOutput output_;
  CollectedLines errors_;
  // 14:03:09 at UTC+8 is 06:03:09 UTC. The extra 750 ms shows that the logger rounds down to whole
  // seconds: rounding to the nearest would print 14:03:10.
  FakeClock clock_{testing::instantAt(2024y / March / 5, 14h + 3min + 9s, 8h) + 750ms};
  // Must stay the last member: it is built from the output, sink, clock and zone, and keeps
  // references to the output and the clock.
  Logger logger_{output_, errors_.sink(), clock_, shanghai()};
};

// The whole line expected at the fixture's starting time. The message is inserted as it stands, so
// callers pass it already escaped for JSON.
std::string record(std::string_view level, std::string_view escapedMessage) {
  return "{\"level\":\"" + std::string(level) + "\",\"msg\":\"" + std::string(escapedMessage) +
         "\",\"time\":\"2024-03-05 14:03:09\"}\n";
}

TEST_F(LoggerTest, PlainAndLineFormsBuildTheMessage) {
  const std::string output = "hi\r\n";
  logger_.logPlain(Level::Error, {"exit status 1"});
  logger_.logPlain(Level::Info, {"a", "b", std::string("c")});
  // The line break inside the operand is kept and escaped, so the record still takes one line. In
  // the next call the empty last operand still gets its separator, which leaves a space at the end
  // of the message.
  logger_.logLine({"执行命令：", "echo hi", "输出：", output});
  logger_.logLine({"执行命令：", "true", "输出：", ""});
  logger_.logLine({});
  EXPECT_EQ(output_.writes, (std::vector<std::string>{
                                record("error", "exit status 1"),
                                record("info", "abc"),
                                record("info", "执行命令： echo hi 输出： hi\\r\\n"),
                                record("info", "执行命令： true 输出： "),
                                record("info", ""),
                            }));
  EXPECT_EQ(errors_.lines(), std::vector<std::string>{});
}

TEST_F(LoggerTest, TimeIsLocalAndFollowsOffsetChangesBothWays) {
  const time::TimeZone* newYork = platform::findIanaZone("America/New_York");
  ASSERT_NE(newYork, nullptr);
  Logger logger(output_, errors_.sink(), clock_, *newYork);
  // Daylight-saving time begins on 10 March 2024 at 07:00 UTC (02:00 local becomes 03:00).
  const platform::WallTime change{sys_days{2024y / March / 10} + 7h};
  // The logger keeps the last offset period it found, so the instants cross its edge forwards,
  // backwards and forwards again. 06:59:59 UTC at UTC-5 is 01:59:59, and one second later UTC-4
  // gives 03:00:00. 240 days on is 5 November, when winter time is back and 07:00 UTC reads
  // 02:00:00. An offset kept too long would be an hour out.
  for (const platform::WallTime instant : {change - 1s, change, change - 1s, change + days{240}}) {
    clock_.set(instant);
    logger.logLine({"t"});
  }
  ASSERT_EQ(output_.writes.size(), 4u);
  EXPECT_NE(output_.writes[0].find("\"2024-03-10 01:59:59\""), std::string::npos) << output_.writes[0];
  EXPECT_NE(output_.writes[1].find("\"2024-03-10 03:00:00\""), std::string::npos) << output_.writes[1];
  EXPECT_NE(output_.writes[2].find("\"2024-03-10 01:59:59\""), std::string::npos) << output_.writes[2];
  EXPECT_NE(output_.writes[3].find("\"2024-11-05 02:00:00\""), std::string::npos) << output_.writes[3];
}

TEST_F(LoggerTest, FailedWriteDropsTheRecordWithOneLineAndTheNextIsTriedAfresh) {
  output_.failure = platform::Error{"disk on fire"};
  logger_.logLine({"first"});
  logger_.logPlain(Level::Error, {"second"});
  output_.failure.reset();
  logger_.logLine({"third"});
  // Three calls for three records: a failed write is neither repeated nor a reason to skip the
  // next one.
  EXPECT_EQ(output_.calls, 3);
  EXPECT_EQ(output_.writes, std::vector<std::string>{record("info", "third")});
  EXPECT_EQ(errors_.lines(), (std::vector<std::string>{"Failed to write to log, disk on fire\n",
                                                       "Failed to write to log, disk on fire\n"}));
}

TEST_F(LoggerTest, RecordsAboveTheThresholdAreNotWritten) {
  // Error is 2 and Info is 4, so with the threshold at Error the info records are dropped in both
  // the plain and the line form.
  Logger errorsOnly(output_, errors_.sink(), clock_, shanghai(), Level::Error);
  errorsOnly.logLine({"info"});
  errorsOnly.logPlain(Level::Info, {"info"});
  errorsOnly.logPlain(Level::Error, {"error"});
  EXPECT_EQ(output_.writes, std::vector<std::string>{record("error", "error")});
}

TEST_F(LoggerTest, SetOutputRedirectsLaterRecords) {
  CollectingOutput other;
  logger_.logLine({"before"});
  logger_.setOutput(other);
  logger_.logLine({"after"});
  EXPECT_EQ(output_.writes, std::vector<std::string>{record("info", "before")});
  EXPECT_EQ(other.writes, std::vector<std::string>{record("info", "after")});
}

// The logger in front of the real rotating writer, as the program runs it, on every kind of workspace.
class LoggerWithFilesTest : public ::testing::TestWithParam<WorkspaceKind> {
 protected:
  std::unique_ptr<RotatingWriter> makeWriter() {
    return testing::makeTestWriter(path("logs/tarnwick-%Y-%m-%d.log"), path("logs/tarnwick.log"), clock_,
                                   workspace_->fileSystem(), errors_.sink());
  }
  std::string path(const std::string& relative) const { return workspace_->path(relative); }

  CollectedLines errors_;
  FakeClock clock_{testing::instantAt(2024y / March / 5, 14h + 3min + 9s, 8h)};
  // Built after clock_, which makeWorkspace is given.
  std::unique_ptr<testing::Workspace> workspace_ = testing::makeWorkspace(GetParam(), clock_);
};

INSTANTIATE_TEST_SUITE_P(Workspaces, LoggerWithFilesTest, ::testing::ValuesIn(testing::workspaceKinds()),
                         testing::workspaceName);

TEST_P(LoggerWithFilesTest, LogsBlockedByAnOrdinaryFileLoseEveryRecordUntilItIsGone) {
  auto writer = makeWriter();
  Logger logger(*writer, errors_.sink(), clock_, shanghai());
  // An ordinary file now holds the name that the writer needs for its directory, so creating the
  // directory fails at each record.
  workspace_->writeFile(path("logs"), "");
  logger.logLine({"one"});
  logger.logLine({"two"});
  const std::string line =
      "Failed to write to log, target writer is not available: failed to create directory " + path("logs") +
      ": mkdir " + path("logs") + ": Not a directory\n";
  EXPECT_EQ(errors_.lines(), (std::vector<std::string>{line, line}));

  workspace_->removeAll(path("logs"));
  logger.logLine({"three"});
  EXPECT_EQ(workspace_->readFile(path("logs/tarnwick-2024-03-05.log")), record("info", "three"));
  // Still two: the third record was written without a report, and the lost ones do not appear in
  // the file.
  EXPECT_EQ(errors_.lines().size(), 2u);
}

TEST_P(LoggerWithFilesTest, UnwritableDaysFileReportsEachRecord) {
  // The directory has to exist first, because on disk the failing file is a link placed inside it.
  workspace_->createDirectories(path("logs"));
  if (!workspace_->makeWritesFail(path("logs/tarnwick-2024-03-05.log")))
    GTEST_SKIP() << "no full device here";
  auto writer = makeWriter();
  Logger logger(*writer, errors_.sink(), clock_, shanghai());
  logger.logLine({"one"});
  logger.logLine({"two"});
  const std::string line =
      "Failed to write to log, write " + path("logs/tarnwick-2024-03-05.log") + ": No space left on device\n";
  EXPECT_EQ(errors_.lines(), (std::vector<std::string>{line, line}));
}

TEST_P(LoggerWithFilesTest, ConcurrentRecordsAreWholeLinesAndNoneIsLost) {
  auto writer = makeWriter();
  Logger logger(*writer, errors_.sink(), clock_, shanghai());
  constexpr int kThreads = 8;
  constexpr int kRecords = 2000;
  // Long messages with escapes make a torn or interleaved write visible.
  const std::string padding(300, '<');
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    // The thread number is captured by value because the loop goes on changing it. The rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, thread] {
      for (int i = 0; i < kRecords; ++i) {
        logger.logLine({"thread", std::to_string(thread), "record", std::to_string(i), padding, "\"end\""});
      }
    });
  }
  // Joined before the file is read, so that the 16000 records have been handed over by then.
  for (std::thread& thread : threads) thread.join();

  std::string escapedPadding;
  for (std::size_t i = 0; i < padding.size(); ++i) escapedPadding += "\\\\u003c";
  const std::regex line("\\{\"level\":\"info\",\"msg\":\"thread ([0-9]+) record ([0-9]+) " + escapedPadding +
                        " \\\\\"end\\\\\"\",\"time\":\"2024-03-05 14:03:09\"\\}");
  std::map<int, int> nextRecord;
  std::istringstream content(workspace_->readFile(path("logs/tarnwick-2024-03-05.log")));
  int lines = 0;
  for (std::string text; std::getline(content, text); ++lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    const int thread = std::stoi(match[1]);
    // A thread's first lookup creates its counter at 0, and each line must carry the next number.
    // Lines of different threads may interleave freely, but a lost, repeated or reordered record
    // breaks the count.
    EXPECT_EQ(std::stoi(match[2]), nextRecord[thread]++) << "records of one thread keep their order";
  }
  EXPECT_EQ(lines, kThreads * kRecords);
  // Together with the total, this shows that each thread's last records arrived too, which the
  // order check alone would not notice.
  for (int thread = 0; thread < kThreads; ++thread) EXPECT_EQ(nextRecord[thread], kRecords);
  EXPECT_EQ(errors_.lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnwick::logging
