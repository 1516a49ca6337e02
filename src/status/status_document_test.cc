#include "status/status_document.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/json.h"
#include "status/status_board.h"

namespace tarnwick::status {
namespace {

using namespace std::chrono_literals;
using platform::WallTime;

// One hour ahead of UTC all year, so that the offset shows.
class HourAhead final : public time::TimeZone {
 public:
  time::OffsetPeriod periodAt(std::chrono::sys_seconds) const override {
    return {1h, std::chrono::sys_seconds::min(), std::chrono::sys_seconds::max()};
  }
  std::string_view name() const override { return "Test/HourAhead"; }
};

// 17 December 2026, 03:00:00 UTC.
WallTime at(int minute, int second, int millisecond = 0) {
  return WallTime{std::chrono::sys_days{std::chrono::year{2026} / 12 / 17}} + 3h +
         std::chrono::minutes{minute} + std::chrono::seconds{second} + std::chrono::milliseconds{millisecond};
}

std::chrono::sys_seconds second(WallTime instant) {
  return std::chrono::floor<std::chrono::seconds>(instant);
}

// A board with a settable answer for the next activation times, counting what it tells its listener.
struct BoardFixture {
  BoardFixture()
      : board({4242, "service", "1.0.0", at(0, 0, 250), "/srv/jobs/config.json"}, [this] { return next; }) {
    board.setListener([this] { ++told; });
  }

  std::string document(WallTime written) const { return statusDocument(board.snapshot(), written, zone); }

  HourAhead zone;
  std::map<std::int32_t, std::optional<std::chrono::sys_seconds>> next;
  int told = 0;
  StatusBoard board;
};

const std::vector<RegisteredTask> kTasks = {
    {1, "backup", "0 3 * * *", "backup.sh \"全部\"", ""},
    {2, "", "*/5 * * * *", "sync.sh", ""},
    {0, "", "61 * * * *", "bad", "end of range (61) above maximum (59): 61"},
};

// The whole document after a failed run, a run going on, a skip beside it and a refused task: every member
// in order of name, times in the zone's local time with its offset, the duration in seconds.
TEST(StatusDocument, ShowsTheProcessAndEachTasksRuns) {
  BoardFixture fixture;
  fixture.board.tasksRegistered(kTasks, at(0, 0, 400));
  fixture.next = {{1, second(at(0, 0)) + 24h}, {2, second(at(5, 0))}};
  fixture.board.runStarted(1, at(0, 0, 10));
  fixture.board.runEnded(1, at(0, 0, 10), at(0, 41, 42), "exit status 3");
  fixture.board.runStarted(2, at(0, 1, 500));
  fixture.board.runSkipped(2, at(0, 2));
  EXPECT_EQ(fixture.told, 5);

  EXPECT_EQ(
      fixture.document(at(0, 2, 900)),
      R"({"configuration":{"applied":"2026-12-17 04:00:00 +0100","file":"/srv/jobs/config.json"},)"
      R"("mode":"service","process":4242,"started":"2026-12-17 04:00:00 +0100","tarnwick":"1.0.0","tasks":[)"
      R"({"command":"backup.sh \"全部\"","error":null,"id":1,"last_run":{"end":"2026-12-17 04:00:41 +0100",)"
      R"("result":"exit status 3","start":"2026-12-17 04:00:00 +0100","took":41.032},"name":"backup",)"
      R"("next":"2026-12-18 04:00:00 +0100","running":false,"running_count":0,"running_since":null,)"
      R"("schedule":"0 3 * * *"},)"
      R"({"command":"sync.sh","error":null,"id":2,"last_run":{"end":"2026-12-17 04:00:02 +0100",)"
      R"("result":"skipped, still running","start":"2026-12-17 04:00:02 +0100","took":0.000},"name":null,)"
      R"("next":"2026-12-17 04:05:00 +0100","running":true,"running_count":1,)"
      R"("running_since":"2026-12-17 04:00:01 +0100","schedule":"*/5 * * * *"},)"
      R"({"command":"bad","error":"end of range (61) above maximum (59): 61","id":0,"last_run":null,)"
      R"("name":null,"next":null,"running":false,"running_count":0,"running_since":null,)"
      R"("schedule":"61 * * * *"}],"version":1,"written":"2026-12-17 04:00:02 +0100"})"
      "\n");
  EXPECT_TRUE(config::parseJson(fixture.document(at(0, 3))).has_value());
}

// A tarnwick in a cluster has its name and whether etcd answered last first in the document; an activation
// another machine took shows as the task's last run, at the activation and taking no time.
TEST(StatusDocument, ShowsTheClusterAndTheActivationsOtherMachinesTook) {
  BoardFixture fixture;
  std::optional<bool> answered;
  fixture.board.setClusterState([&answered] { return std::optional(ClusterState{"billing", answered}); });
  fixture.board.tasksRegistered({kTasks[1]}, at(0, 0, 400));
  const std::string asked = fixture.document(at(0, 1));
  EXPECT_TRUE(asked.starts_with(R"({"cluster":{"answered":null,"name":"billing"},"configuration":)"))
      << asked;
  answered = false;
  EXPECT_TRUE(fixture.document(at(0, 1)).starts_with(R"({"cluster":{"answered":false,"name":"billing"},)"));
  answered = true;
  fixture.board.runTakenElsewhere(2, at(0, 5));
  const std::string taken = fixture.document(at(0, 6));
  EXPECT_TRUE(taken.starts_with(R"({"cluster":{"answered":true,"name":"billing"},)")) << taken;
  EXPECT_NE(taken.find(R"("last_run":{"end":"2026-12-17 04:00:05 +0100","result":"taken by another machine",)"
                       R"("start":"2026-12-17 04:00:05 +0100","took":0.000})"),
            std::string::npos)
      << taken;
}

// Runs that overlap: the task runs since the start of the oldest one alive, and runs on until the last
// has ended.
TEST(StatusBoard, ARunIsAliveWhileAnyOfItsRunsIs) {
  BoardFixture fixture;
  fixture.board.tasksRegistered(kTasks, at(0, 0));
  fixture.board.runStarted(2, at(0, 1));
  fixture.board.runStarted(2, at(0, 2));
  fixture.board.runEnded(2, at(0, 1), at(0, 3), "ok");
  TaskState state = fixture.board.snapshot().tasks[1];
  EXPECT_EQ(state.runsAlive, 1u);
  EXPECT_EQ(state.aliveSince, at(0, 2));
  ASSERT_TRUE(state.lastRun.has_value());
  EXPECT_EQ(state.lastRun->result, "ok");
  fixture.board.runEnded(2, at(0, 2), at(0, 4), "timeout after 2s");
  state = fixture.board.snapshot().tasks[1];
  EXPECT_EQ(state.runsAlive, 0u);
  EXPECT_FALSE(state.aliveSince.has_value());
  EXPECT_EQ(state.lastRun->result, "timeout after 2s");
}

// A reload: a task that keeps its ID keeps its runs; a task that is gone is gone with its runs, and what
// they tell afterwards changes nothing and tells nobody; a new task starts with none.
TEST(StatusBoard, AReloadKeepsTheRunsOfTheTasksThatStay) {
  BoardFixture fixture;
  fixture.board.tasksRegistered(kTasks, at(0, 0));
  fixture.board.runStarted(1, at(0, 1));
  fixture.board.runStarted(2, at(0, 1));
  fixture.board.runEnded(2, at(0, 1), at(0, 2), "ok");
  fixture.board.tasksRegistered({kTasks[1], {3, "new", "@hourly", "echo new", ""}}, at(1, 0));
  const int toldBefore = fixture.told;
  fixture.board.runEnded(1, at(0, 1), at(1, 5), "exit status 1");
  EXPECT_EQ(fixture.told, toldBefore);

  const StatusSnapshot snapshot = fixture.board.snapshot();
  EXPECT_EQ(snapshot.configurationApplied, at(1, 0));
  ASSERT_EQ(snapshot.tasks.size(), 2u);
  EXPECT_EQ(snapshot.tasks[0].task, kTasks[1]);
  ASSERT_TRUE(snapshot.tasks[0].lastRun.has_value());
  EXPECT_EQ(snapshot.tasks[0].lastRun->end, at(0, 2));
  EXPECT_EQ(snapshot.tasks[1].task.name, "new");
  EXPECT_FALSE(snapshot.tasks[1].lastRun.has_value());
  EXPECT_EQ(snapshot.tasks[1].runsAlive, 0u);
}

}  // namespace
}  // namespace tarnwick::status
