// What the catch-up state keeps as the tasks come and go, at the start and at each replacement.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "tasks/catch_up.h"
#include "tasks/registration.h"
#include "testing/clock_testing.h"
#include "testing/memory_file_system_testing.h"

namespace tarnwick::tasks {
namespace {

// Tasks that catch up, registered against a state file in memory, with a folder that exists and one that does
// not; no entry ever runs.
class CatchUpAdoption : public ::testing::Test {
 protected:
  static config::CrontabCmdList catchingUp(std::string command, std::string expression,
                                           std::string folder = "") {
    config::CrontabCmdList definition{std::move(command), std::move(expression), {}, {}};
    definition.CatchUp = {config::RunControlSetting::Kind::kText, "once"};
    if (!folder.empty()) definition.Dir = {config::RunControlSetting::Kind::kText, std::move(folder)};
    return definition;
  }
  static CatchUpKey keyOf(const config::CrontabCmdList& definition) {
    return {definition.Crontab, definition.Cmd};
  }

  void writeState(std::initializer_list<config::CrontabCmdList> known) {
    CatchUpState state;
    for (const config::CrontabCmdList& definition : known) state.setLastRun(keyOf(definition), kLongAgo);
    ASSERT_TRUE(fileSystem_.replaceFile(kStatePath, state.serialize()));
  }
  // The tasks the file holds, each with its last run.
  std::map<std::string, std::chrono::sys_seconds> written() const {
    const auto state = CatchUpState::parse(fileSystem_.fileContent(kStatePath).value_or(""));
    EXPECT_TRUE(state.has_value()) << state.error();
    std::map<std::string, std::chrono::sys_seconds> lastRuns;
    for (const config::CrontabCmdList& definition : {kept, refused, gone, added}) {
      if (const auto lastRun = state->lastRun(keyOf(definition))) lastRuns[definition.Cmd] = *lastRun;
    }
    return lastRuns;
  }

  static constexpr char kStatePath[] = "/work/tarnwick.state";
  const std::chrono::sys_seconds kLongAgo{std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}};
  const std::chrono::sys_seconds kNow = kLongAgo + std::chrono::days{30};
  const config::CrontabCmdList kept = catchingUp("kept", "0 3 * * *", "present");
  const config::CrontabCmdList refused = catchingUp("refused", "0 4 * * *", "missing");
  const config::CrontabCmdList gone = catchingUp("gone", "0 5 * * *");
  const config::CrontabCmdList added = catchingUp("added", "0 6 * * *");

  tarnwick::testing::FakeClock clock_{platform::WallTime{kLongAgo}};
  tarnwick::testing::MemoryFileSystem fileSystem_{clock_, "/work"};
  CatchUpKeeper keeper_{fileSystem_, kStatePath};
  TaskList list_;
  std::int32_t lastId_ = 0;
  RegisteredTasks tasks_{Registrar{list_,
                                   [this](std::string_view, schedule::Job) {
                                     return schedule::AddEntryResult{++lastId_, std::nullopt};
                                   },
                                   [](std::int32_t) {}, &keeper_, "/work", fileSystem_}};
  void SetUp() override { ASSERT_TRUE(fileSystem_.createDirectories("/work/present")); }
};

// A task is forgotten only once no definition asks for it: one refused because its folder is missing keeps
// its last run. A task a replacement brings is remembered from then on, and one it takes away is forgotten.
TEST_F(CatchUpAdoption, ForgetsOnlyTasksNoDefinitionAsksForAndRemembersThoseAReplacementBrings) {
  writeState({kept, refused, gone});
  tasks_.registerAll({kept, refused});
  {
    platform::MutexLock lock(list_.lock);
    ASSERT_EQ(list_.records[1].Id, 0) << "refused for its folder";
  }
  tasks_.rememberCatchUpTasks(platform::WallTime{kNow});
  EXPECT_EQ(written(),
            (std::map<std::string, std::chrono::sys_seconds>{{"kept", kLongAgo}, {"refused", kLongAgo}}));

  tasks_.replace({kept, refused, added}, false);
  tasks_.rememberCatchUpTasks(platform::WallTime{kNow + std::chrono::milliseconds{1500}});
  EXPECT_EQ(written(),
            (std::map<std::string, std::chrono::sys_seconds>{
                {"kept", kLongAgo}, {"refused", kLongAgo}, {"added", kNow + std::chrono::seconds{1}}}));

  tasks_.replace({kept}, false);
  tasks_.rememberCatchUpTasks(platform::WallTime{kNow});
  EXPECT_EQ(written(), (std::map<std::string, std::chrono::sys_seconds>{{"kept", kLongAgo}}));
}

// A state whose only task is refused for the moment is not rewritten; one that no definition needed at the
// start is read before the first task that catches up is added, so its last run is kept.
TEST_F(CatchUpAdoption, LeavesTheFileAloneUntilItIsReadAndReadsItFirst) {
  writeState({refused});
  const std::string before = *fileSystem_.fileContent(kStatePath);
  tasks_.registerAll({refused, catchingUp("unknown", "0 7 * * *", "missing")});
  tasks_.rememberCatchUpTasks(platform::WallTime{kNow});
  EXPECT_EQ(fileSystem_.fileContent(kStatePath), before);

  tasks_.replace({}, false);
  tasks_.rememberCatchUpTasks(platform::WallTime{kNow});
  EXPECT_TRUE(written().empty()) << "the last task that asked is gone";

  writeState({kept});
  CatchUpKeeper unread(fileSystem_, kStatePath);
  RegisteredTasks startedWithout{Registrar{list_,
                                           [this](std::string_view, schedule::Job) {
                                             return schedule::AddEntryResult{++lastId_, std::nullopt};
                                           },
                                           [](std::int32_t) {}, &unread, "/work", fileSystem_}};
  startedWithout.registerAll({config::CrontabCmdList{"plain", "* * * * *", {}, {}}});
  startedWithout.rememberCatchUpTasks(platform::WallTime{kNow});
  startedWithout.replace({kept}, false);
  startedWithout.rememberCatchUpTasks(platform::WallTime{kNow});
  EXPECT_EQ(written(), (std::map<std::string, std::chrono::sys_seconds>{{"kept", kLongAgo}}));
}

// The first run of a task that a reload has just added, coming before the reload has read the state, keeps
// what the file held.
TEST_F(CatchUpAdoption, ARunBeforeTheStateIsReadKeepsWhatTheFileHeld) {
  writeState({kept});
  keeper_.remember(keyOf(added), kNow);
  EXPECT_EQ(written(),
            (std::map<std::string, std::chrono::sys_seconds>{{"kept", kLongAgo}, {"added", kNow}}));
}

}  // namespace
}  // namespace tarnwick::tasks
