/*
 * Checks how task definitions turn into scheduler entries and records, and how a later list of
 * definitions replaces an earlier one. Most tests pass a Registrar whose addEntry is a small fake
 * that hands out rising IDs, so the expected IDs can be worked out by hand; the fixture adds
 * entries to a real scheduler instead. Each test registers a list and then compares the copied
 * records, and where tasks are replaced also the returned counts. The fakes write to locals of the
 * test by reference, so those locals are declared before the objects that call them.
 */
#include "tasks/registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <tuple>

namespace tarnwick::tasks {
namespace {

// The records of `list`, read under its lock.
std::vector<CrontabTaskList> recordsOf(TaskList& list) {
  // The returned copy is made before the lock is released, so callers can go through the records
  // without holding it.
  platform::MutexLock lock(list.lock);
  return list.records;
}

std::vector<config::CrontabCmdList> definitions(
    std::initializer_list<std::pair<std::string, std::string>> pairs) {
  std::vector<config::CrontabCmdList> list;
  // The command comes first and the expression second. Both are strings, so a swapped pair would
  // still compile.
  for (const auto& [cmd, crontab] : pairs) list.push_back({cmd, crontab, {}, {}});
  return list;
}

// Definitions register one after another, in their order, on the caller's thread, so the IDs and the
// records follow the file, also in a long list.
TEST(RegisterTaskDefinitions, RegistersInTheOrderOfTheDefinitionsOnTheCallingThread) {
  TaskList list;
  int lastId = 0;
  bool elsewhere = false;
  const std::thread::id caller = std::this_thread::get_id();
  // Only the list and addEntry are given. Plain registration never calls removeEntry, and with no
  // catch-up keeper, status board or claims nothing else is touched.
  const Registrar registrar{list, [&](std::string_view expression, schedule::Job) {
                              // Once true, the flag stays true, so a single call from another
                              // thread among the thousands is enough to fail the test.
                              elsewhere = elsewhere || std::this_thread::get_id() != caller;
                              // A refusal leaves lastId alone, so refused definitions use up no
                              // ID.
                              if (expression == "refused")
                                return schedule::AddEntryResult{0, platform::Error{"no"}};
                              return schedule::AddEntryResult{++lastId, std::nullopt};
                            }};
  std::vector<config::CrontabCmdList> many;
  for (int i = 0; i < 10000; ++i) {
    many.push_back({std::to_string(i), i % 7 == 3 ? "refused" : "* * * * *", {}, {}});
  }
  registerTaskDefinitions(registrar, many);
  EXPECT_FALSE(elsewhere);
  const std::vector<CrontabTaskList> records = recordsOf(list);
  ASSERT_EQ(records.size(), many.size());
  int expectedId = 0;
  for (std::size_t i = 0; i < many.size(); ++i) {
    EXPECT_EQ(records[i].Cmd, many[i].Cmd);
    // The expected ID moves on only for accepted definitions: indexes 0, 1 and 2 get 1, 2 and 3,
    // index 3 is refused and gets 0, and index 4 gets 4.
    EXPECT_EQ(records[i].Id, many[i].Crontab == "refused" ? 0 : ++expectedId) << i;
  }
}

TEST(RegisterTaskDefinitions, NoDefinitionsStartNothing) {
  TaskList list;
  int calls = 0;
  const Registrar registrar{list, [&](std::string_view, schedule::Job) {
                              ++calls;
                              return schedule::AddEntryResult{};
                            }};
  registerTaskDefinitions(registrar, {});
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(recordsOf(list).empty());
}

// Registration against a real scheduler in the seconds model.
class RegistrationWithScheduler : public testing::Test {
 protected:
  void registerAll(const std::vector<config::CrontabCmdList>& list) {
    // The Registrar lives only for this call, while the scheduler keeps the jobs. That works
    // because a run captures copies of what it needs and not the Registrar itself.
    const Registrar registrar{taskList_, [this](std::string_view expression, schedule::Job job) {
                                return schedule::addEntry(*scheduler_, expression, std::move(job));
                              }};
    registerTaskDefinitions(registrar, list);
  }
  // Finds the first record with this command, so it suits lists whose commands differ. A missing
  // one fails the test but yields an empty record, so that the end iterator is never dereferenced.
  CrontabTaskList recordOf(std::string_view command) {
    const std::vector<CrontabTaskList> records = recordsOf(taskList_);
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const CrontabTaskList& record) { return record.Cmd == command; });
    EXPECT_NE(found, records.end()) << command;
    return found == records.end() ? CrontabTaskList{} : *found;
  }
  // Only for expressions the parser refuses, as it reads the error without checking that there is
  // one. The model has to be the one the fixture's scheduler is made with, or the messages could
  // differ.
  static std::string parserMessage(std::string_view expression) {
    return schedule::parseSchedule(expression, schedule::Model::Seconds).error().text;
  }

  // GoogleTest builds a new fixture for each test, so IDs start from 1 every time.
  std::unique_ptr<schedule::Scheduler> scheduler_ = schedule::newScheduler(schedule::Model::Seconds);
  TaskList taskList_;
};

TEST_F(RegistrationWithScheduler, RefusedExpressionsGetIdZeroAndTheParsersMessageWithoutAGapInIds) {
  registerAll(definitions({{"one", "* * * * * *"},
                           {"bad range", "61 * * * * *"},
                           {"two", "0 * * * * *"},
                           {"empty", ""},
                           {"three", "@every 5s"},
                           {"four", "*/10 * * * * *"}}));
  ASSERT_EQ(recordsOf(taskList_).size(), 6u);
  std::vector<std::int32_t> ids;
  for (const char* valid : {"one", "two", "three", "four"}) {
    const CrontabTaskList record = recordOf(valid);
    EXPECT_FALSE(record.ErrMsg) << valid;
    ids.push_back(record.Id);
  }
  // Sorted, the IDs show only that there is no gap and no repeat; which task got which ID is not
  // checked here.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 4}));

  const CrontabTaskList badRange = recordOf("bad range");
  EXPECT_EQ(badRange.Id, 0);
  EXPECT_EQ(badRange.Crontab, "61 * * * * *");
  ASSERT_TRUE(badRange.ErrMsg);
  // Compared with the parser's own message, so the test holds the record to passing it on
  // unchanged and not to its wording.
  EXPECT_EQ(badRange.ErrMsg->text, parserMessage("61 * * * * *"));

  const CrontabTaskList empty = recordOf("empty");
  EXPECT_EQ(empty.Id, 0);
  EXPECT_EQ(empty.Crontab, "");
  ASSERT_TRUE(empty.ErrMsg);
  EXPECT_EQ(empty.ErrMsg->text, parserMessage(""));
}

TEST_F(RegistrationWithScheduler, IdenticalDefinitionsGetTwoEntriesAndTwoRecords) {
  registerAll(definitions({{"echo same", "* * * * * *"}, {"echo same", "* * * * * *"}}));
  const std::vector<CrontabTaskList> records = recordsOf(taskList_);
  ASSERT_EQ(records.size(), 2u);
  std::set<std::int32_t> ids;
  for (const CrontabTaskList& record : records) {
    EXPECT_EQ(record.Cmd, "echo same");
    EXPECT_EQ(record.Crontab, "* * * * * *");
    EXPECT_FALSE(record.ErrMsg);
    // A set drops repeats, so two records sharing one ID would leave a single element and fail the
    // comparison below.
    ids.insert(record.Id);
  }
  EXPECT_EQ(ids, (std::set<std::int32_t>{1, 2}));
}

// A replacement keeps each task whose definition stays, pairs identical definitions in order, registers
// the rest anew after the highest ID so far and removes the tasks left over; refused tasks count like others.
TEST(RegisteredTasks, AReplacementKeepsWhatStaysAndRegistersAndRemovesTheRest) {
  TaskList list;
  int lastId = 0;
  std::vector<std::int32_t> removed;
  const Registrar registrar{list,
                            [&](std::string_view expression, schedule::Job) {
                              if (expression == "refused")
                                return schedule::AddEntryResult{0, platform::Error{"no"}};
                              return schedule::AddEntryResult{++lastId, std::nullopt};
                            },
                            [&](std::int32_t id) { removed.push_back(id); }};
  const config::CrontabCmdList kept{"kept", "* * * * *", {}, {}};
  const config::CrontabCmdList twice{"twice", "@every 5s", {}, {}};
  const config::CrontabCmdList changed{"changed", "0 * * * *", {}, {}};
  config::CrontabCmdList changedTimeout = changed;
  // Expression and command stay the same; this one key is enough to make the definition unequal,
  // so the old task goes and a new one is registered.
  changedTimeout.Timeout = {config::RunControlSetting::Kind::kText, "10s"};
  const config::CrontabCmdList refused{"refused", "refused", {}, {}};
  const config::CrontabCmdList gone{"gone", "* * * * *", {}, {}};
  const config::CrontabCmdList added{"added", "* * * * *", {}, {}};

  // The Registrar is copied, but its task list is a reference and its functions refer to the
  // locals above, so the results still show up in them.
  RegisteredTasks tasks(registrar);
  tasks.registerAll({kept, twice, changed, refused, gone, twice});
  // IDs: kept 1, twice 2, changed 3, gone 4, twice 5.
  const ReplacementCounts counts =
      tasks.replace({twice, added, kept, changedTimeout, refused, twice, twice}, false);
  EXPECT_EQ(counts.tasks, 7u);
  EXPECT_EQ(counts.added, 3u);    // added, the changed task, the third twice
  EXPECT_EQ(counts.removed, 2u);  // changed, gone
  // The refused task is kept, not registered anew, yet it counts here: refusals are counted over
  // the whole new list, by ID 0.
  EXPECT_EQ(counts.refused, 1u);
  // Removal follows the order of the old list and comes after the new registrations, so the new
  // tasks get 6, 7 and 8 while 3 and 4 still have their entries.
  EXPECT_EQ(removed, (std::vector<std::int32_t>{3, 4}));
  std::vector<std::pair<std::string, std::int32_t>> rows;
  for (const CrontabTaskList& record : recordsOf(list)) rows.emplace_back(record.Cmd, record.Id);
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::int32_t>>{{"twice", 2},
                                                                     {"added", 6},
                                                                     {"kept", 1},
                                                                     {"changed", 7},
                                                                     {"refused", 0},
                                                                     {"twice", 5},
                                                                     {"twice", 8}}));

  // Registered anew, every task gets a new entry, and every old one goes.
  removed.clear();
  const ReplacementCounts all = tasks.replace({kept, refused}, true);
  EXPECT_EQ(all.added, 2u);
  EXPECT_EQ(all.removed, 7u);
  EXPECT_EQ(all.refused, 1u);
  // Seven tasks are removed but only six IDs appear, since the refused task has ID 0 and no entry
  // to take out.
  EXPECT_EQ(removed, (std::vector<std::int32_t>{2, 6, 1, 7, 5, 8}));
  rows.clear();
  for (const CrontabTaskList& record : recordsOf(list)) rows.emplace_back(record.Cmd, record.Id);
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::int32_t>>{{"kept", 9}, {"refused", 0}}));
}

// A name belongs to the first task that has it; a later one is refused. A replacement that frees the name or
// takes it registers the task anew even though its definition stays.
TEST(RegisteredTasks, ANameTakenByAnEarlierTaskRefusesTheTask) {
  TaskList list;
  int lastId = 0;
  // This addEntry accepts every expression, so a refusal can only come from the name. removeEntry
  // does nothing but has to be given: a replacement calls it, and calling an empty std::function
  // throws.
  const Registrar registrar{list,
                            [&](std::string_view, schedule::Job) {
                              return schedule::AddEntryResult{++lastId, std::nullopt};
                            },
                            [](std::int32_t) {}};
  const auto named = [](std::string command, std::string name) {
    config::CrontabCmdList definition{std::move(command), "* * * * *", {}, {}};
    definition.Name = {config::RunControlSetting::Kind::kText, std::move(name)};
    return definition;
  };
  const config::CrontabCmdList first = named("first", "backup");
  const config::CrontabCmdList second = named("second", "backup");
  const config::CrontabCmdList other = named("other", "Backup");  // names keep their case
  const auto rows = [&list] {
    std::vector<std::tuple<std::string, std::int32_t, std::string>> shown;
    for (const CrontabTaskList& record : recordsOf(list))
      shown.emplace_back(record.Cmd, record.Id, record.ErrMsg ? record.ErrMsg->text : "");
    return shown;
  };
  using Rows = std::vector<std::tuple<std::string, std::int32_t, std::string>>;
  const std::string taken = R"(invalid Name "backup": an earlier task has that name)";

  RegisteredTasks tasks(registrar);
  tasks.registerAll({first, second, other});
  // The taken name is refused before addEntry is called, so "other" gets 2 and not 3.
  EXPECT_EQ(rows(), (Rows{{"first", 1, ""}, {"second", 0, taken}, {"other", 2, ""}}));

  // The first goes: the second has the name now. Then it comes back in front and takes it again.
  EXPECT_EQ(tasks.replace({second, other}, false).added, 1u);
  // The definition of "second" is unchanged, but its name is no longer taken, so it does not match
  // its old refused task and gets the next ID, 3. "other" matches and keeps 2.
  EXPECT_EQ(rows(), (Rows{{"second", 3, ""}, {"other", 2, ""}}));
  EXPECT_EQ(tasks.replace({first, second, other}, false).refused, 1u);
  // "second" loses its entry 3 and is refused again, as the name now belongs to the "first" ahead
  // of it, newly registered with ID 4.
  EXPECT_EQ(rows(), (Rows{{"first", 4, ""}, {"second", 0, taken}, {"other", 2, ""}}));

  // Registered without a replacement, the same holds.
  TaskList checked;
  registerTaskDefinitions(Registrar{checked, registrar.addEntry}, {first, second});
  // Taken only after the registration, which locks the same list for each record it appends.
  platform::MutexLock lock(checked.lock);
  ASSERT_EQ(checked.records.size(), 2u);
  EXPECT_EQ(checked.records[1].Id, 0);
}

}  // namespace
}  // namespace tarnwick::tasks
