// The runs of a task whose activations are claimed from a cluster: what each outcome of a claim, and of
// marking an "Overlap": "skip" run as alive, does here. The cluster is a fake; the commands run in bash.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "config/json.h"
#include "logging/logger.h"
#include "platform/mutex.h"
#include "status/status_board.h"
#include "tasks/registration.h"
#include "testing/file_system_testing.h"

namespace tarnwick::tasks {
namespace {

using std::chrono::sys_seconds;

// The messages the process logger writes, as its mirror sees them.
platform::Mutex recordsLock;
std::vector<std::string> records GUARDED_BY(recordsLock);

void keepRecord(logging::Level, std::string_view message, std::string_view) {
  platform::MutexLock lock(recordsLock);
  records.emplace_back(message);
}

std::vector<std::string> takeRecords() {
  platform::MutexLock lock(recordsLock);
  return std::exchange(records, {});
}

// A cluster that answers as it is told and notes what it was asked.
class ScriptedClaims final : public ActivationClaims {
 public:
  class Mark final : public RunningMark {
   public:
    explicit Mark(bool& alive) : alive_(alive) { alive_ = true; }
    ~Mark() override { alive_ = false; }

   private:
    bool& alive_;
  };

  Claim claim(const ClusterTask& task, sys_seconds activation) override {
    claimed.push_back(task.expression + " " + task.command + " @" +
                      std::to_string(activation.time_since_epoch().count()));
    return claimAnswer;
  }
  Marking markRunning(const ClusterTask&) override {
    ++markings;
    if (markAnswer.outcome != ClaimOutcome::kWon) return {markAnswer, nullptr};
    return {markAnswer, std::make_unique<Mark>(markAlive)};
  }

  Claim claimAnswer{ClaimOutcome::kWon, ""};
  Claim markAnswer{ClaimOutcome::kWon, ""};
  std::vector<std::string> claimed;
  int markings = 0;
  bool markAlive = false;
};

class ClusterRuns : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the commands here are bash's";
#endif
    auto configuration =
        config::parseJson(R"({"app":{"exec_mode":"bash"}})", config::MemberNames::kLoweredOutsideLists);
    ASSERT_TRUE(configuration);
    config::replaceConfiguration(std::move(*configuration));
    logging::processLogger().setMirror(keepRecord);
    takeRecords();
  }
  void TearDown() override { logging::processLogger().setMirror(nullptr); }

  // Registers one task and gives its job, which the test calls for an activation.
  schedule::Job registered(config::CrontabCmdList definition) {
    schedule::Job job;
    Registrar registrar{list_, [&job](std::string_view, schedule::Job added) {
                          job = std::move(added);
                          return schedule::AddEntryResult{1, std::nullopt};
                        }};
    registrar.claims = &claims_;
    registrar.status = &board_;
    board_.tasksRegistered({{1, "", definition.Crontab, definition.Cmd, ""}}, platform::WallTime{});
    registerTaskDefinitions(registrar, {std::move(definition)});
    return job;
  }

  std::string lastResult() {
    const status::StatusSnapshot snapshot = board_.snapshot();
    return snapshot.tasks.empty() || !snapshot.tasks[0].lastRun ? "" : snapshot.tasks[0].lastRun->result;
  }

  tarnwick::testing::ScratchDirectory scratch_;
  TaskList list_;
  ScriptedClaims claims_;
  status::StatusBoard board_{{}, nullptr};
};

constexpr sys_seconds kActivation{std::chrono::seconds{1'766'000'000}};

config::CrontabCmdList task(const std::string& command, bool skipOverlaps = false) {
  config::CrontabCmdList definition{command, "* * * * *", {}, {}};
  if (skipOverlaps) definition.Overlap = {config::RunControlSetting::Kind::kText, "skip"};
  return definition;
}

// The claim names the task and the activation; a claim won runs the command as ever, a claim lost runs and
// records nothing and shows the activation as another machine's.
TEST_F(ClusterRuns, OnlyAWonClaimRuns) {
  const std::string ran = scratch_ / "ran";
  schedule::Job job = registered(task("echo run >> '" + ran + "'"));
  job(kActivation);
  ASSERT_EQ(claims_.claimed.size(), 1u);
  EXPECT_EQ(claims_.claimed[0], "* * * * * echo run >> '" + ran + "' @1766000000");
  EXPECT_EQ(tarnwick::testing::readWholeFile(ran), "run\n");
  EXPECT_EQ(takeRecords().size(), 1u);  // the output record
  EXPECT_EQ(lastResult(), status::kRunSucceeded);

  claims_.claimAnswer = {ClaimOutcome::kLost, ""};
  job(kActivation + std::chrono::minutes{1});
  EXPECT_EQ(tarnwick::testing::readWholeFile(ran), "run\n");
  EXPECT_TRUE(takeRecords().empty());
  EXPECT_EQ(lastResult(), status::kTakenElsewhere);
}

// A claim that fails is a run that could not start: an error record that says why, no output record, and
// the failure command with the reason.
TEST_F(ClusterRuns, AFailedClaimIsARunThatCouldNotStart) {
  const std::string ran = scratch_ / "ran";
  const std::string told = scratch_ / "told";
  config::CrontabCmdList definition = task("echo run >> '" + ran + "'");
  definition.OnFailure = {config::RunControlSetting::Kind::kText,
                          "echo \"$TARNWICK_ERROR\" > '" + told + "'"};
  schedule::Job job = registered(definition);
  claims_.claimAnswer = {ClaimOutcome::kFailed, "cluster billing: etcd not reached: ..."};
  job(kActivation);
  EXPECT_EQ(tarnwick::testing::readWholeFile(ran), "");
  EXPECT_EQ(tarnwick::testing::readWholeFile(told), "cluster billing: etcd not reached: ...\n");
  const std::vector<std::string> messages = takeRecords();
  ASSERT_EQ(messages.size(), 2u);  // the error record, then the failure command's output record
  EXPECT_EQ(messages[0], "cluster billing: etcd not reached: ...");
  EXPECT_EQ(lastResult(), "cluster billing: etcd not reached: ...");
}

// "Overlap": "skip" asks the cluster after the claim: a run alive on another machine skips the activation
// with the skip record; a mark won lives as long as the run; a failure to mark is a run that could not
// start. Without "skip" nothing is marked.
TEST_F(ClusterRuns, SkippingOverlapsAsksWhetherARunIsAliveAnywhere) {
  const std::string ran = scratch_ / "ran";
  const std::string command = "echo run >> '" + ran + "'";
  schedule::Job job = registered(task(command, true));
  claims_.markAnswer = {ClaimOutcome::kLost, ""};
  job(kActivation);
  EXPECT_EQ(tarnwick::testing::readWholeFile(ran), "");
  EXPECT_EQ(takeRecords(), std::vector<std::string>{"skipped, still running: " + command});
  EXPECT_EQ(lastResult(), status::kSkipped);

  claims_.markAnswer = {ClaimOutcome::kFailed, "cluster billing: etcd not reached: ..."};
  job(kActivation);
  EXPECT_EQ(tarnwick::testing::readWholeFile(ran), "");
  EXPECT_EQ(takeRecords(), std::vector<std::string>{"cluster billing: etcd not reached: ..."});

  claims_.markAnswer = {ClaimOutcome::kWon, ""};
  job(kActivation);
  EXPECT_EQ(tarnwick::testing::readWholeFile(ran), "run\n");
  EXPECT_FALSE(claims_.markAlive);
  EXPECT_EQ(claims_.markings, 3);

  schedule::Job overlapping = registered(task(command));
  overlapping(kActivation);
  EXPECT_EQ(claims_.markings, 3);
}

}  // namespace
}  // namespace tarnwick::tasks
