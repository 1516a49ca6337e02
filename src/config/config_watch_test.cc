#include "config/config_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "testing/clock_testing.h"
#include "testing/file_system_testing.h"
#include "testing/memory_file_system_testing.h"

namespace tarnwick::config {
namespace {

using namespace std::chrono_literals;
using platform::WakeReason;
using platform::WallTime;
using std::chrono::nanoseconds;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::Ge;
using ::testing::Le;

const WallTime kStart = WallTime{std::chrono::sys_days{std::chrono::year{2024} / 3 / 4}} + 10h;
const std::string kDirectory = "/etc/tarnwick";
const std::string kPath = "/etc/tarnwick/config.json";
const std::string kInitial = R"({"app": {"reload": true}, "tasks": []})";
const std::string kEdited = R"({"app": {"reload": true}, "tasks": [{"cmd": "echo", "crontab": "@hourly"}]})";
const std::string kOpenMissing = "error: open /etc/tarnwick/config.json: No such file or directory";
const std::string kReadDirectory = "error: read /etc/tarnwick/config.json: Is a directory";

// An outcome as the tables write it: the content, or "error: " and the error's text.
std::string describe(const ReadContent& outcome) {
  return outcome ? *outcome : "error: " + outcome.error().text;
}

// A wall clock that moves only while the watch sleeps, with a script of what happens meanwhile. A sleep
// carries time to its deadline, running on the way each step planned up to it with time standing at the
// step's instant; a step that sets the wall clock ends the sleep there, as the machine's sleeper does.
// Steps are planned on the time elapsed since the start, which setting the wall clock does not change.
class FakeTime final : public platform::Clock, public platform::Sleeper {
 public:
  explicit FakeTime(WallTime start) : start_(start) {}

  WallTime now() const override { return start_ + elapsed_ + clockShift_; }
  nanoseconds elapsed() const { return elapsed_; }

  void at(nanoseconds after, std::function<void()> action) {
    steps_.emplace(after, Step{std::move(action), std::nullopt});
  }
  void setClockAt(nanoseconds after, nanoseconds shift) { steps_.emplace(after, Step{nullptr, shift}); }

  WakeReason sleepUntil(WallTime deadline) override {
    if (std::exchange(woken_, false)) return WakeReason::kWoken;
    const nanoseconds wakeAt = elapsed_ + std::max<nanoseconds>(deadline - now(), 0ns);
    while (!steps_.empty() && steps_.begin()->first <= wakeAt) {
      auto step = steps_.extract(steps_.begin());
      elapsed_ = std::max(elapsed_, step.key());
      if (step.mapped().clockSetBy) {
        clockShift_ += *step.mapped().clockSetBy;
        return WakeReason::kClockSet;
      }
      step.mapped().action();
      if (std::exchange(woken_, false)) return WakeReason::kWoken;
    }
    elapsed_ = wakeAt;
    return WakeReason::kDeadline;
  }

  void wake() override { woken_ = true; }

 private:
  struct Step {
    std::function<void()> action;
    std::optional<nanoseconds> clockSetBy;
  };

  const WallTime start_;
  nanoseconds elapsed_{0};
  nanoseconds clockShift_{0};
  bool woken_ = false;
  std::multimap<nanoseconds, Step> steps_;  // equal instants keep the order they were planned in
};

// A file system that records when the watch looked at the file and when it read it, on fake time, over an
// in-memory one. The watch has no business with anything else, so every other operation fails the test.
class RecordingFileSystem final : public platform::FileSystem {
 public:
  RecordingFileSystem(platform::FileSystem& inner, const FakeTime& time) : inner_(inner), time_(time) {}

  const std::vector<nanoseconds>& looks() const { return looks_; }
  const std::vector<nanoseconds>& reads() const { return reads_; }

  std::expected<platform::FileStatus, platform::Error> status(const std::string& path) override {
    looks_.push_back(time_.elapsed());
    return inner_.status(path);
  }
  std::expected<std::string, platform::Error> readFile(const std::string& path) override {
    reads_.push_back(time_.elapsed());
    return inner_.readFile(path);
  }

  std::expected<platform::FileStatus, platform::Error> linkStatus(const std::string& path) override {
    return refused("lstat " + path);
  }
  std::expected<void, platform::Error> createDirectories(const std::string& path) override {
    return refused("mkdir " + path);
  }
  std::expected<std::unique_ptr<platform::File>, platform::Error> openForAppend(
      const std::string& path) override {
    return refused("open for append " + path);
  }
  std::expected<std::unique_ptr<platform::HeldFile>, platform::Error> createExclusive(
      const std::string& path) override {
    return refused("create " + path);
  }
  std::expected<void, platform::LinkError> createSymbolicLink(const std::string& target,
                                                              const std::string& linkPath) override {
    return std::unexpected(platform::LinkError{refused("symlink " + target + " " + linkPath).error()});
  }
  std::expected<void, platform::Error> rename(const std::string& from, const std::string& to) override {
    return refused("rename " + from + " " + to);
  }
  std::expected<void, platform::Error> replaceFile(const std::string& path, std::string_view) override {
    return refused("replace " + path);
  }
  std::expected<std::vector<std::string>, platform::Error> listDirectory(const std::string& path) override {
    return refused("list " + path);
  }
  std::expected<std::string, platform::Error> currentDirectory() override { return refused("getcwd"); }
  std::expected<void, platform::Error> remove(const std::string& path) override {
    return refused("remove " + path);
  }

 private:
  static std::unexpected<platform::Error> refused(const std::string& what) {
    ADD_FAILURE() << "the watch asked for " << what;
    return std::unexpected(platform::Error{what + ": not for the watch"});
  }

  platform::FileSystem& inner_;
  const FakeTime& time_;
  std::vector<nanoseconds> looks_;
  std::vector<nanoseconds> reads_;
};

struct Handover {
  nanoseconds at;
  std::string outcome;
};

// The configuration file in memory, what happens to it on fake time, and a watch of it.
class Script {
 public:
  Script() {
    EXPECT_TRUE(memory.createDirectories(kDirectory));
    replace(kPath, kInitial);
  }

  FakeTime time{kStart};
  testing::MemoryFileSystem memory{time};
  RecordingFileSystem files{memory, time};

  // When the file changed, as the steps planned with at() changed it.
  const std::vector<nanoseconds>& changes() const { return changes_; }

  // Plans a change of the file at `after` from the start.
  void at(nanoseconds after, std::function<void()> change) {
    changes_.push_back(after);
    time.at(after, std::move(change));
  }
  // The file written anew: what an editor that truncates and writes does, as far as anyone can see.
  void replaceAt(nanoseconds after, std::string content) {
    at(after, [this, content = std::move(content)] { replace(kPath, content); });
  }
  void appendAt(nanoseconds after, std::string text) {
    at(after, [this, text = std::move(text)] { append(kPath, text); });
  }
  void removeAt(nanoseconds after) {
    at(after, [this] { memory.removeAll(kPath); });
  }
  void touchAt(nanoseconds after) {
    at(after, [this] { EXPECT_TRUE(memory.setModificationTime(kPath, time.now())); });
  }

  void replace(const std::string& path, std::string_view content) {
    memory.removeAll(path);
    append(path, content);
  }
  void append(const std::string& path, std::string_view text) {
    auto file = memory.openForAppend(path);
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_TRUE((*file)->write(text));
  }

  // Watches the file, whose content was read as kInitial at the start, until `end` after the start, with
  // `changed` answering `goOn`; gives what was handed over and when.
  std::vector<Handover> watch(nanoseconds end, bool goOn = true) {
    std::vector<Handover> handedOver;
    ConfigWatcher watcher(kPath, kInitial, {files, time, time}, [&](const ReadContent& outcome) {
      handedOver.push_back({time.elapsed(), describe(outcome)});
      return goOn;
    });
    time.at(end, [&watcher] { watcher.stop(); });
    watcher.run();
    return handedOver;
  }

 private:
  std::vector<nanoseconds> changes_;
};

std::vector<std::string> outcomesOf(const std::vector<Handover>& handedOver) {
  std::vector<std::string> outcomes;
  for (const Handover& handover : handedOver) outcomes.push_back(handover.outcome);
  return outcomes;
}

struct ScriptCase {
  std::string name;
  std::function<void(Script&)> plan;  // prepares the file and plans what happens to it
  std::vector<std::string> handedOver;
};

// The watch looks once a second, so a change lands anywhere between two looks: just after one, just before
// the next, or at the very instant of one (which the look then sees).
TEST(ConfigWatchTest, HandsOverEachSettledContentThatDiffersFromTheLastOne) {
  const std::string partial = R"({"app": {"reload": true}, )";
  const std::string rest = R"("tasks": [{"cmd": "echo", "crontab": "@hourly"}]})";
  const std::vector<ScriptCase> cases = {
      {"one write between two looks", [](Script& s) { s.replaceAt(400ms, kEdited); }, {kEdited}},
      {"one write just before a look", [](Script& s) { s.replaceAt(999ms, kEdited); }, {kEdited}},
      {"one write at the instant of a look", [](Script& s) { s.replaceAt(1s, kEdited); }, {kEdited}},
      {"an edit in two writes 0.3 s apart, the first looked at alone",
       [&](Script& s) {
         s.replaceAt(999ms, partial);
         s.appendAt(1299ms, rest);
       },
       {partial + rest}},
      {"an edit in two writes 0.45 s apart",
       [&](Script& s) {
         s.replaceAt(999ms, partial);
         s.appendAt(1449ms, rest);
       },
       {partial + rest}},
      {"an edit in two writes between the same two looks",
       [&](Script& s) {
         s.replaceAt(400ms, partial);
         s.appendAt(700ms, rest);
       },
       {partial + rest}},
      {"an editor that writes every 0.3 s for 5 s",
       [&](Script& s) {
         s.replaceAt(400ms, partial);
         for (int step = 1; step <= 16; ++step) s.appendAt(400ms + step * 300ms, " ");
       },
       {partial + std::string(16, ' ')}},
      {"saved as a new file renamed over the old one",
       [](Script& s) {
         s.at(300ms, [&s] { s.replace(kPath + ".new", kEdited); });
         s.at(1400ms, [&s] { EXPECT_TRUE(s.memory.rename(kPath + ".new", kPath)); });
       },
       {kEdited}},
      {"a link turned to another file",
       [](Script& s) {
         s.replace(kDirectory + "/a.json", kInitial);
         s.memory.removeAll(kPath);
         ASSERT_TRUE(s.memory.createSymbolicLink("a.json", kPath));
         s.at(300ms, [&s] { s.replace(kDirectory + "/b.json", kEdited); });
         s.at(400ms, [&s] {
           s.memory.removeAll(kPath);
           ASSERT_TRUE(s.memory.createSymbolicLink("b.json", kPath));
         });
       },
       {kEdited}},
      {"the same content written again", [](Script& s) { s.replaceAt(400ms, kInitial); }, {}},
      {"touched", [](Script& s) { s.touchAt(400ms); }, {}},
      {"changed and changed back before it settled",
       [](Script& s) {
         s.replaceAt(400ms, kEdited);
         s.replaceAt(600ms, kInitial);
       },
       {}},
      {"changed, and changed back after it settled",
       [](Script& s) {
         s.replaceAt(400ms, kEdited);
         s.replaceAt(5s, kInitial);
       },
       {kEdited, kInitial}},
      {"removed", [](Script& s) { s.removeAt(400ms); }, {kOpenMissing}},
      {"removed, and back as it was after a while",
       [](Script& s) {
         s.removeAt(400ms);
         s.replaceAt(5s, kInitial);
       },
       {kOpenMissing, kInitial}},
      {"removed and back as it was before it settled",
       [](Script& s) {
         s.removeAt(400ms);
         s.replaceAt(600ms, kInitial);
       },
       {}},
      {"missing, then a directory: each error once",
       [](Script& s) {
         s.removeAt(400ms);
         s.at(5s, [&s] { EXPECT_TRUE(s.memory.createDirectories(kPath)); });
         s.at(10s, [&s] { s.replace(kPath + "/inside", "a change of the directory"); });
       },
       {kOpenMissing, kReadDirectory}},
      {"unreadable while its status keeps changing, then readable again",
       [](Script& s) {
         s.at(400ms, [&s] {
           s.memory.injectFault(testing::FileOperation::kReadFile, kPath, "Permission denied");
           EXPECT_TRUE(s.memory.setModificationTime(kPath, s.time.now()));
         });
         s.touchAt(5s);
         s.touchAt(10s);
         s.at(15s, [&s] {
           s.memory.clearFaults();
           EXPECT_TRUE(s.memory.setModificationTime(kPath, s.time.now()));
         });
       },
       {"error: open /etc/tarnwick/config.json: Permission denied", kInitial}},
      // The content is what counts: a status that cannot be had for a while is only a change to look into.
      {"its status failing while it stays readable",
       [](Script& s) {
         s.at(400ms, [&s] { s.memory.injectFault(testing::FileOperation::kStatus, kPath, "I/O error"); });
         s.at(5s, [&s] { s.memory.clearFaults(); });
       },
       {}},
      {"written, and the clock set back an hour before it settled",
       [](Script& s) {
         s.replaceAt(400ms, kEdited);
         s.time.setClockAt(1100ms, -1h);
       },
       {kEdited}},
  };
  for (const ScriptCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Script script;
    testCase.plan(script);
    const std::vector<Handover> handedOver = script.watch(20s);
    EXPECT_EQ(outcomesOf(handedOver), testCase.handedOver);

    const std::vector<nanoseconds>& changes = script.changes();
    for (const Handover& handover : handedOver) {
      const auto lastChange = std::upper_bound(changes.begin(), changes.end(), handover.at);
      ASSERT_NE(lastChange, changes.begin()) << "handed over before anything changed";
      EXPECT_LE(handover.at - *std::prev(lastChange), 3s) << "handed over too late";
    }
    const std::vector<nanoseconds>& looks = script.files.looks();
    for (const nanoseconds change : changes) {
      const auto nextLook = std::lower_bound(looks.begin(), looks.end(), change);
      ASSERT_NE(nextLook, looks.end());
      EXPECT_LE(*nextLook - change, 2s) << "not looked at soon enough after the change at " << change;
    }
  }
}

// A file system that keeps modification times in whole seconds (or a clock that did not move) shows a write
// made within the second of the last one under the old time: the size still tells the edit.
TEST(ConfigWatchTest, AnEditUnderTheSameModificationTimeIsSeenByItsSize) {
  Script script;
  script.at(400ms, [&script] {
    script.replace(kPath, kEdited);
    EXPECT_TRUE(script.memory.setModificationTime(kPath, kStart));
  });
  EXPECT_THAT(outcomesOf(script.watch(20s)), ElementsAre(kEdited));
}

// The watch may start a while after the file was read (the tasks are registered in between): an edit made
// meanwhile is seen against the status looked at before the read.
TEST(ConfigWatchTest, AnEditBeforeTheWatchStartsIsSeenFromTheStatusOfTheRead) {
  Script script;
  const StatusLook beforeTheRead = script.memory.status(kPath);
  script.replace(kPath, kEdited);
  std::vector<std::string> handedOver;
  ConfigWatcher watcher(watchedPath(script.files, kPath), kInitial, beforeTheRead,
                        {script.files, script.time, script.time}, [&](const ReadContent& outcome) {
                          handedOver.push_back(describe(outcome));
                          return true;
                        });
  script.time.at(20s, [&watcher] { watcher.stop(); });
  watcher.run();
  EXPECT_THAT(handedOver, ElementsAre(kEdited));
}

TEST(ConfigWatchTest, AnAnswerNotToGoOnEndsTheWatch) {
  Script script;
  script.replaceAt(400ms, kEdited);
  script.replaceAt(10s, kInitial);
  const std::vector<Handover> handedOver = script.watch(20s, false);
  EXPECT_THAT(outcomesOf(handedOver), ElementsAre(kEdited));
  EXPECT_LT(script.time.elapsed(), 10s);
}

// While the last outcome was refused, a change of who may write the file or its folder (owner, group,
// permissions, or the change time that such a change sets) is a change: the file is read and handed over
// again even when it gives the same content, so that a refusal whose cause is gone is undone without an
// edit. While the last outcome was taken, such changes lead to nothing, and the folder is not looked at.
TEST(ConfigWatchTest, WhileRefusedAChangeOfOwnerOrRightsReadsTheFileAgain) {
  struct RefusalCase {
    std::string name;
    std::function<void(Script&)> plan;  // after an edit at 0.4 s, handed over and answered first
    std::vector<bool> refused;          // the answer to each handover in turn; later ones are taken
    std::vector<std::string> handedOver;
  };
  const auto chownAt = [](Script& s, nanoseconds after, const std::string& path, std::uint32_t owner,
                          std::uint32_t permissions) {
    s.at(after,
         [&s, path, owner, permissions] { EXPECT_TRUE(s.memory.setOwnership(path, owner, 0, permissions)); });
  };
  const std::vector<RefusalCase> cases = {
      {"refused, then the file's owner changed",
       [&](Script& s) { chownAt(s, 5s, kPath, 0, 0644); },
       {true},
       {kEdited, kEdited}},
      {"refused, then the file's permissions changed",
       [&](Script& s) { chownAt(s, 5s, kPath, 1000, 0644); },
       {true},
       {kEdited, kEdited}},
      {"refused, then the folder's owner changed",
       [&](Script& s) { chownAt(s, 5s, kDirectory, 0, 0755); },
       {true},
       {kEdited, kEdited}},
      {"refused, then only the file's change time moved",
       [&](Script& s) { chownAt(s, 5s, kPath, 0, 0); },
       {true},
       {kEdited, kEdited}},
      {"refused twice, then taken: later changes of owner are no change",
       [&](Script& s) {
         chownAt(s, 5s, kPath, 1000, 0666);
         chownAt(s, 10s, kPath, 0, 0644);
         chownAt(s, 15s, kDirectory, 0, 0755);
       },
       {true, true},
       {kEdited, kEdited, kEdited}},
      {"taken, then the file's and the folder's owners changed",
       [&](Script& s) {
         chownAt(s, 5s, kPath, 1000, 0666);
         chownAt(s, 10s, kDirectory, 1000, 0777);
       },
       {false},
       {kEdited}},
      {"refused, and nothing changes after", [](Script&) {}, {true}, {kEdited}},
  };
  for (const RefusalCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Script script;
    script.replaceAt(400ms, kEdited);
    testCase.plan(script);
    std::vector<std::string> handedOver;
    ConfigWatcher watcher(kPath, kInitial, {script.files, script.time, script.time},
                          [&](const ReadContent& outcome) {
                            const std::size_t index = handedOver.size();
                            handedOver.push_back(describe(outcome));
                            const bool refused = index < testCase.refused.size() && testCase.refused[index];
                            return refused ? WatchAnswer::refusal() : WatchAnswer(true);
                          });
    script.time.at(20s, [&watcher] { watcher.stop(); });
    watcher.run();
    EXPECT_EQ(handedOver, testCase.handedOver);
    EXPECT_EQ(script.files.reads().size(), testCase.handedOver.size()) << "read without a change";
  }
}

// A read asked for is handed to the one who asked, whatever it gives, and the watch takes it as the last
// outcome: the edit it read is not handed over a second time, and an answer not to go on ends the watch.
TEST(ConfigWatchTest, AReadAskedForIsHandedOverAtOnceAndTakenByTheWatch) {
  struct AskedCase {
    std::string name;
    nanoseconds askedAt;
    WatchAnswer answer;
    std::vector<std::string> asked;
    std::vector<std::string> changed;
  };
  const std::vector<AskedCase> cases = {
      {"asked after an edit the watch has not read yet", 450ms, true, {kEdited}, {}},
      {"asked after the edit was handed over", 5s, true, {kEdited}, {kEdited}},
      {"asked before the edit", 200ms, true, {kInitial}, {kEdited}},
      {"asked, and refused: the same content is handed over after a change of owner",
       450ms,
       WatchAnswer::refusal(),
       {kEdited},
       {kEdited}},
      {"asked, and told not to go on", 200ms, false, {kInitial}, {}},
  };
  for (const AskedCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Script script;
    script.replaceAt(400ms, kEdited);
    script.at(8s, [&script] { EXPECT_TRUE(script.memory.setOwnership(kPath, 0, 0, 0600)); });
    std::vector<std::string> changed;
    std::vector<std::string> asked;
    ConfigWatcher watcher(kPath, kInitial, {script.files, script.time, script.time},
                          [&](const ReadContent& outcome) {
                            changed.push_back(describe(outcome));
                            return true;
                          });
    script.time.at(testCase.askedAt, [&] {
      const WatchAnswer answer = watcher.readNow([&](const ReadContent& outcome) {
        asked.push_back(describe(outcome));
        return testCase.answer;
      });
      EXPECT_EQ(answer.goOn, testCase.answer.goOn);
    });
    script.time.at(20s, [&watcher] { watcher.stop(); });
    watcher.run();
    EXPECT_EQ(asked, testCase.asked);
    EXPECT_EQ(changed, testCase.changed);
    EXPECT_EQ(watcher.stopRequested(), true);
    if (!testCase.answer.goOn) {
      EXPECT_LT(script.time.elapsed(), 1s);
    }
  }
}

// The program may sit idle for months: then the watch costs one look a second and nothing else.
TEST(ConfigWatchTest, LooksOnceASecondAndReadsNothingWhileNothingChanges) {
  struct IdleCase {
    std::string name;
    std::function<void(Script&)> plan;
    nanoseconds quietFrom;
  };
  const std::vector<IdleCase> cases = {
      {"a file that stays as it is", [](Script&) {}, 0s},
      {"a missing file", [](Script& s) { s.memory.removeAll(kPath); }, 0s},
      {"after a change was handed over", [](Script& s) { s.replaceAt(400ms, kEdited); }, 5s},
      {"after the file went missing", [](Script& s) { s.removeAt(400ms); }, 5s},
  };
  for (const IdleCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Script script;
    testCase.plan(script);
    const nanoseconds quietUntil = testCase.quietFrom + 60s;
    const std::vector<Handover> handedOver = script.watch(quietUntil + 500ms);

    const auto inQuiet = [&](nanoseconds at) { return at > testCase.quietFrom && at <= quietUntil; };
    EXPECT_THAT(std::count_if(script.files.looks().begin(), script.files.looks().end(), inQuiet),
                AllOf(Ge(59), Le(61)));
    EXPECT_EQ(std::count_if(script.files.reads().begin(), script.files.reads().end(), inQuiet), 0);
    for (const Handover& handover : handedOver) EXPECT_LE(handover.at, testCase.quietFrom);
  }
}

// Runs `watcher.run()` on a thread of its own that holds `keep` alive, calls `meanwhile`, and gives whether
// run() returned within 10 s. A run that does not return is left to its thread, with everything `keep`
// holds, so that the failure shows and the other tests go on.
bool runReturnsWithin10s(const std::shared_ptr<void>& keep, ConfigWatcher& watcher,
                         const std::function<void()>& meanwhile) {
  auto returned = std::make_shared<std::promise<void>>();
  std::future<void> signal = returned->get_future();
  std::thread running([keep, &watcher, returned] {
    watcher.run();
    returned->set_value();
  });
  meanwhile();
  if (signal.wait_for(10s) == std::future_status::ready) {
    running.join();
    return true;
  }
  running.detach();
  return false;
}

// A sleeper whose sleeps end only when it is woken: a watch on it ends only if stop() wakes it.
class WakeOnlySleeper final : public platform::Sleeper {
 public:
  WakeReason sleepUntil(WallTime) override EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    ++sleeps_;
    changed_.notifyAll();
    while (!woken_) changed_.wait(mutex_);
    woken_ = false;
    return WakeReason::kWoken;
  }

  void wake() override EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    woken_ = true;
    changed_.notifyAll();
  }

  int sleeps() const EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return sleeps_;
  }

  bool waitUntilAsleep() EXCLUDES(mutex_) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    platform::MutexLock lock(mutex_);
    while (sleeps_ == 0) {
      if (!changed_.waitUntil(mutex_, deadline)) return sleeps_ > 0;
    }
    return true;
  }

 private:
  mutable platform::Mutex mutex_;
  platform::CondVar changed_;
  int sleeps_ GUARDED_BY(mutex_) = 0;
  bool woken_ GUARDED_BY(mutex_) = false;
};

TEST(ConfigWatchTest, StopFromAnotherThreadEndsTheWatch) {
  struct Rig {
    testing::FakeClock clock{kStart};
    testing::MemoryFileSystem files{clock};
    WakeOnlySleeper sleeper;
    ConfigWatcher watcher{kPath, kInitial, {files, clock, sleeper}, [](const ReadContent&) { return true; }};
  };
  {
    SCOPED_TRACE("stopped while asleep");
    auto rig = std::make_shared<Rig>();
    EXPECT_TRUE(runReturnsWithin10s(rig, rig->watcher, [&rig] {
      ASSERT_TRUE(rig->sleeper.waitUntilAsleep());
      rig->watcher.stop();
    }));
  }
  {
    SCOPED_TRACE("stopped before it ran");
    auto rig = std::make_shared<Rig>();
    rig->watcher.stop();
    ASSERT_TRUE(runReturnsWithin10s(rig, rig->watcher, [] {}));
    EXPECT_EQ(rig->sleeper.sleeps(), 0);
  }
}

// What the watch handed over, for a test thread to wait for.
class Handovers {
 public:
  void add(const ReadContent& outcome) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    outcomes_.push_back(describe(outcome));
    changed_.notifyAll();
  }

  // Everything handed over once there is something, or after 10 s.
  std::vector<std::string> waitForOne() EXCLUDES(mutex_) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    platform::MutexLock lock(mutex_);
    while (outcomes_.empty()) {
      if (!changed_.waitUntil(mutex_, deadline)) break;
    }
    return outcomes_;
  }

 private:
  platform::Mutex mutex_;
  platform::CondVar changed_;
  std::vector<std::string> outcomes_ GUARDED_BY(mutex_);
};

TEST(ConfigWatchTest, WatchesAFileOnDiskOnTheMachinesClockUntilStopped) {
  struct Rig {
    testing::ScratchDirectory directory;
    std::string path = directory / "config.json";
    std::unique_ptr<platform::Sleeper> sleeper;
    Handovers handovers;
    std::optional<ConfigWatcher> watcher;
  };
  auto rig = std::make_shared<Rig>();
  rig->directory.write("config.json", kInitial);
  // Written long ago, so that the edit below changes the status even where the file system keeps coarse
  // times.
  ASSERT_TRUE(testing::setModificationTime(rig->path, platform::systemClock().now() - 1h));
  auto sleeper = platform::wallClockSleeper();
  ASSERT_TRUE(sleeper) << sleeper.error().text;
  rig->sleeper = std::move(*sleeper);
  rig->watcher.emplace(rig->path, kInitial,
                       WatchServices{platform::localFileSystem(), platform::systemClock(), *rig->sleeper},
                       [&handovers = rig->handovers](const ReadContent& outcome) {
                         handovers.add(outcome);
                         return true;
                       });

  std::vector<std::string> handedOver;
  EXPECT_TRUE(runReturnsWithin10s(rig, *rig->watcher, [&] {
    rig->directory.write("config.json", kEdited);
    handedOver = rig->handovers.waitForOne();
    rig->watcher->stop();
  }));
  EXPECT_THAT(handedOver, ElementsAre(kEdited));
}

}  // namespace
}  // namespace tarnwick::config
