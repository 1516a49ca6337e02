/*
 * Drives RotatingWriter through its whole life with a clock the tests set by hand: first write,
 * change of day, link update, removal of old files and recovery from errors. Most tests run once
 * per kind of workspace, while the last two use a file system in memory that can be told to fail.
 * Records go in through write, and what comes out is checked in the files, the link and the lines
 * collected by the error sink. Trouble in the rotation step goes to that sink while the record is
 * still written; trouble in opening or writing the day's file comes back from write itself. Old
 * files are removed on a background thread, so tests that expect a removal poll in real time.
 */
#include "logging/rotating_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "logging/logging_test_support.h"

namespace tarnwick::logging {
namespace {

using namespace std::chrono;
using testing::CollectedLines;
using testing::FakeClock;
using testing::Workspace;
using testing::WorkspaceKind;

// Shanghai keeps UTC+8 all year, so the local day differs from the UTC day for eight hours of it.
constexpr seconds kShanghaiOffset = 8h;

// Turns a local date and time of day into an instant. For example, 7h on 5 March is 23:00 UTC on 4
// March, because the offset is eight hours.
platform::WallTime shanghai(year_month_day date, seconds timeOfDay) {
  return testing::instantAt(date, timeOfDay, kShanghaiOffset);
}

// Each test runs against every kind of workspace (see logging_test_support.h).
class RotatingWriterTest : public ::testing::TestWithParam<WorkspaceKind> {
 protected:
  // Writers made in one test share the clock, the workspace and the error sink. A second call
  // therefore behaves like a restart of the program: it has no memory of the current file, but
  // finds everything the first writer left behind.
  std::unique_ptr<RotatingWriter> makeWriter(const std::string& pattern = "logs/tarnwick-%Y-%m-%d.log",
                                             const std::string& link = "logs/tarnwick.log") {
    return testing::makeTestWriter(path(pattern), path(link), clock_, workspace_->fileSystem(),
                                   errors_.sink());
  }

  std::string path(const std::string& relative) const { return workspace_->path(relative); }
  bool exists(const std::string& path) const { return workspace_->exists(path); }
  std::string readFile(const std::string& path) const { return workspace_->readFile(path); }
  std::string readLink(const std::string& path) const { return workspace_->readLink(path); }
  void writeFile(const std::string& path, const std::string& content) {
    workspace_->writeFile(path, content);
  }
  // Uses EXPECT rather than ASSERT, so a failure marks the test as failed but lets it go on; the
  // path in the message tells which file was meant.
  void setModificationTime(const std::string& path, platform::WallTime time) {
    EXPECT_TRUE(workspace_->setModificationTime(path, time)) << path;
  }

  // For writes that must succeed in full. A failed ASSERT returns only from this helper, so the
  // calling test carries on. Tests that expect an error call writer.write themselves.
  static void write(RotatingWriter& writer, std::string_view bytes) {
    const auto written = writer.write(bytes);
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_EQ(*written, bytes.size());
  }

  // Waits for the background removal to take the given paths away.
  void waitUntilGone(const std::vector<std::string>& paths) {
    // One deadline covers all the paths, so the total wait stays near ten seconds however many are
    // given. It uses the real steady clock because the removal runs in real time and the fake
    // clock moves only when a test moves it.
    const auto deadline = steady_clock::now() + 10s;
    for (const std::string& path : paths) {
      while (exists(path) && steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
      EXPECT_FALSE(exists(path)) << path;
    }
  }

  // The order of these members matters: the workspace is built with the clock, so the clock must
  // be declared first. Writers are locals of the test bodies and are gone before any of these
  // members are destroyed.
  FakeClock clock_{shanghai(2024y / March / 5, 14h + 3min + 9s)};
  std::unique_ptr<Workspace> workspace_ = testing::makeWorkspace(GetParam(), clock_);
  CollectedLines errors_;
};

// Each TEST_P below runs once per workspace kind, and GetParam() in the fixture selects which one
// is built.
INSTANTIATE_TEST_SUITE_P(Workspaces, RotatingWriterTest, ::testing::ValuesIn(testing::workspaceKinds()),
                         testing::workspaceName);

// Covers the simplest path: nothing exists until the first write, which has to create the
// directory, the file and the link.
TEST_P(RotatingWriterTest, FirstWriteCreatesDirectoryFileAndRelativeLinkAndARestartAppends) {
  auto writer = makeWriter();
  EXPECT_FALSE(exists(path("logs"))) << "creating the writer touches nothing";

  write(*writer, "one\n");
  write(*writer, "two\n");
  EXPECT_EQ(readFile(path("logs/tarnwick-2024-03-05.log")), "one\ntwo\n");
  // The link and the file share a directory, so the target is the bare file name; an absolute
  // target would fail this check.
  EXPECT_EQ(readLink(path("logs/tarnwick.log")), "tarnwick-2024-03-05.log");
  if (GetParam() == WorkspaceKind::kDisk) {  // the model in memory has no permissions
    namespace fs = std::filesystem;
    // The expected bits are 0755 for the directory and 0644 for the file. perms::all also covers
    // the set-id and sticky bits, so these must be clear as well.
    EXPECT_EQ(fs::status(path("logs")).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec);
    EXPECT_EQ(
        fs::status(path("logs/tarnwick-2024-03-05.log")).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  // The rotation step works with a lock file and a temporary link named after the day's file. Both
  // must be gone once it succeeds, since a leftover of either makes a later step fail.
  EXPECT_FALSE(exists(path("logs/tarnwick-2024-03-05.log_lock")));
  EXPECT_FALSE(exists(path("logs/tarnwick-2024-03-05.log_symlink")));

  // A second start of the program on the same day appends to the same file.
  auto restarted = makeWriter();
  // The new writer goes through its own rotation step here and finds the link already in place.
  // That must neither truncate the file nor report an error.
  write(*restarted, "three\n");
  EXPECT_EQ(readFile(path("logs/tarnwick-2024-03-05.log")), "one\ntwo\nthree\n");
  EXPECT_EQ(errors_.lines(), std::vector<std::string>{});
}

// The file is chosen from the clock at each write, so any change of the resulting name causes a
// switch, forwards or backwards.
TEST_P(RotatingWriterTest, SwitchesAtLocalMidnightAndBackWhenTheClockIsSetBack) {
  auto writer = makeWriter();
  clock_.set(shanghai(2024y / March / 5, 7h));  // still 4 March in UTC
  write(*writer, "morning\n");
  // The last millisecond of the day still belongs to 5 March. One millisecond later it is exactly
  // 00:00:00.000, which already belongs to 6 March.
  clock_.set(shanghai(2024y / March / 5, 23h + 59min + 59s) + 999ms);
  write(*writer, "late\n");
  clock_.advance(1ms);
  write(*writer, "midnight\n");
  EXPECT_EQ(readFile(path("logs/tarnwick-2024-03-05.log")), "morning\nlate\n");
  EXPECT_EQ(readFile(path("logs/tarnwick-2024-03-06.log")), "midnight\n");
  EXPECT_EQ(readLink(path("logs/tarnwick.log")), "tarnwick-2024-03-06.log");

  // Going back reopens the earlier file for appending, so its two records must survive, and the
  // link has to follow back too.
  clock_.set(shanghai(2024y / March / 5, 12h));
  write(*writer, "set back\n");
  EXPECT_EQ(readFile(path("logs/tarnwick-2024-03-05.log")), "morning\nlate\nset back\n");
  EXPECT_EQ(readLink(path("logs/tarnwick.log")), "tarnwick-2024-03-05.log");
  // The 7h record would have landed in this file if the name had been taken from the UTC day.
  EXPECT_FALSE(exists(path("logs/tarnwick-2024-03-04.log")));
}

// The name holds the start of the period, not the time of the write. With 15 minutes, 14:14:59
// falls to 14:00, both 14:15:00 and 14:29:59 fall to 14:15, and 14:30:00 starts its own file,
// hence one, two and one records.
TEST_P(RotatingWriterTest, PeriodsOtherThanADayTruncateTheLocalTime) {
  auto writer = testing::makeTestWriter(path("hourly/%Y%m%d-%H%M.log"), path("hourly/current"), clock_,
                                        workspace_->fileSystem(), errors_.sink(), 15min);
  ASSERT_TRUE(writer);
  for (const seconds time : {14h + 14min + 59s, 14h + 15min + 0s, 14h + 29min + 59s, 14h + 30min + 0s}) {
    clock_.set(shanghai(2024y / March / 5, time));
    write(*writer, "x");
  }
  EXPECT_EQ(readFile(path("hourly/20240305-1400.log")), "x");
  EXPECT_EQ(readFile(path("hourly/20240305-1415.log")), "xx");
  EXPECT_EQ(readFile(path("hourly/20240305-1430.log")), "x");
  // A period of zero leaves nothing to truncate the time to, so create refuses it before there is
  // a writer.
  EXPECT_EQ(RotatingWriter::create({.namePattern = "x", .linkName = "y", .rotationPeriod = 0s}).error().text,
            "the rotation period must be positive");
}

TEST_P(RotatingWriterTest, LinkReplacesWhateverStandsInItsPlace) {
  // The occupants are functions rather than ready-made files because each has to be put in place
  // after the directory has been emptied for its own round.
  const std::vector<std::function<void()>> occupants = {
      [&] { writeFile(path("logs/tarnwick.log"), "an ordinary file"); },
      [&] { workspace_->createSymbolicLink("tarnwick-2024-03-01.log", path("logs/tarnwick.log")); },
      [&] { workspace_->createSymbolicLink("/nowhere/at/all", path("logs/tarnwick.log")); },
  };
  for (const auto& occupy : occupants) {
    // Without this, the day's file of the previous round would still hold its record and the
    // content check would find it twice. The directory is made again at once because the occupant
    // needs it before any writer exists.
    workspace_->removeAll(path("logs"));
    workspace_->createDirectories(path("logs"));
    occupy();
    auto writer = makeWriter();
    write(*writer, "x\n");
    EXPECT_EQ(readLink(path("logs/tarnwick.log")), "tarnwick-2024-03-05.log");
    // Reading through the link shows that it resolves to the day's file and, in the first round,
    // that the ordinary file's content is no longer what the name leads to.
    EXPECT_EQ(readFile(path("logs/tarnwick.log")), "x\n");
  }
  EXPECT_EQ(errors_.lines(), std::vector<std::string>{});
}

TEST_P(RotatingWriterTest, LinkInAnotherDirectoryGetsItsDirectoryAndARelativeTarget) {
  auto writer = makeWriter("logs/tarnwick-%Y-%m-%d.log", "links/deeper/current.log");
  write(*writer, "x\n");
  // The target is relative to the link's own directory: two steps up from links/deeper reach the
  // workspace root, then logs leads down to the file.
  EXPECT_EQ(readLink(path("links/deeper/current.log")), "../../logs/tarnwick-2024-03-05.log");
  EXPECT_EQ(readFile(path("links/deeper/current.log")), "x\n");
}

// The lock guards the link and the removal, not the writing of records. When it cannot be created,
// both are skipped and the record still reaches the day's file.
TEST_P(RotatingWriterTest, LeftoverLockFileFailsEachRotationButRecordsAreWritten) {
  workspace_->createDirectories(path("logs"));
  writeFile(path("logs/tarnwick-2024-03-05.log_lock"), "");
  writeFile(path("logs/tarnwick-2024-02-01.log"), "old");
  // 1 February is 33 days before the clock's 5 March, well past the seven days files are kept, so
  // this file would go if a removal ran.
  setModificationTime(path("logs/tarnwick-2024-02-01.log"), shanghai(2024y / February / 1, 0s));

  auto writer = makeWriter();
  write(*writer, "a\n");
  write(*writer, "b\n");  // same name: no second rotation step
  auto restarted = makeWriter();
  write(*restarted, "c\n");

  const std::string line =
      "failed to rotate: open " + path("logs/tarnwick-2024-03-05.log_lock") + ": File exists\n";
  // Three writes give two lines: one for the first writer's switch and one for the restarted
  // writer's. The write of b stays on the open file and reports nothing.
  EXPECT_EQ(errors_.lines(), (std::vector<std::string>{line, line}));
  EXPECT_EQ(readFile(path("logs/tarnwick-2024-03-05.log")), "a\nb\nc\n");
  EXPECT_FALSE(exists(path("logs/tarnwick.log")));
  EXPECT_TRUE(exists(path("logs/tarnwick-2024-03-05.log_lock"))) << "someone else's lock is left alone";
  // There is no event to wait for when a removal does not start, so one that did start is given a
  // short time to show itself.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(exists(path("logs/tarnwick-2024-02-01.log"))) << "no removal without the lock";
}

TEST_P(RotatingWriterTest, FailuresOfTheLinkAreReportedAndTheRecordStillWritten) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string expectedLine;
    // Whether the name with _symlink still exists afterwards. In the first case it is the file
    // placed there beforehand; in the second it is the new link that could not be renamed.
    bool temporaryLinkLeft;
  };
  const std::string file = path("logs/tarnwick-2024-03-05.log");
  const Case cases[] = {
      {"temporary link exists", [&] { writeFile(file + "_symlink", ""); },
       "failed to rotate: failed to create new symlink: symlink tarnwick-2024-03-05.log " + file +
           "_symlink: File exists\n",
       true},
      {"link name is a directory", [&] { workspace_->createDirectories(path("logs/tarnwick.log/inside")); },
       "failed to rotate: failed to rename new symlink: rename " + file + "_symlink " +
           path("logs/tarnwick.log") + ": Is a directory\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    workspace_->removeAll(path("logs"));
    workspace_->createDirectories(path("logs"));
    c.prepare();
    // The collected lines build up over the cases, so each case counts only what it adds. The size
    // is asserted before back() is used, which needs at least one line.
    const std::size_t before = errors_.lines().size();
    auto writer = makeWriter();
    write(*writer, "x\n");
    ASSERT_EQ(errors_.lines().size(), before + 1);
    EXPECT_EQ(errors_.lines().back(), c.expectedLine);
    EXPECT_EQ(readFile(file), "x\n");
    // The lock is released although the step failed; otherwise the next rotation would fail on it.
    EXPECT_FALSE(exists(file + "_lock"));
    EXPECT_EQ(exists(file + "_symlink"), c.temporaryLinkLeft);
  }
}

// A file stands where the link's directory needs a parent. The message names both the directory
// that was wanted, blocker/sub, and the part of it at which mkdir gave up, blocker.
TEST_P(RotatingWriterTest, LinkDirectoryThatCannotBeMadeIsReported) {
  writeFile(path("blocker"), "");
  auto writer = makeWriter("logs/tarnwick-%Y-%m-%d.log", "blocker/sub/tarnwick.log");
  write(*writer, "x\n");
  EXPECT_EQ(errors_.lines(),
            std::vector<std::string>{"failed to rotate: failed to create directory " + path("blocker/sub") +
                                     ": mkdir " + path("blocker") + ": Not a directory\n"});
  EXPECT_EQ(readFile(path("logs/tarnwick-2024-03-05.log")), "x\n");
  EXPECT_FALSE(exists(path("logs/tarnwick-2024-03-05.log_lock")));
}

// Tests both sides of the cut-off: a file changed exactly seven days ago goes, and one changed a
// second later stays. Names match when they fit the pattern with a wildcard for each date part,
// which is why tarnwick-old-copy-1.log is a candidate although it holds no date.
TEST_P(RotatingWriterTest, RemovesMatchesLastChangedAtOrBeforeTheCutOff) {
  // With the clock at 12 March 10:00, the cut-off is 5 March 10:00 (Shanghai has no offset changes).
  clock_.set(shanghai(2024y / March / 12, 10h));
  const platform::WallTime cutoff = shanghai(2024y / March / 5, 10h);
  workspace_->createDirectories(path("logs"));
  const auto place = [&](const std::string& name, platform::WallTime changed) {
    writeFile(path("logs/" + name), name);
    setModificationTime(path("logs/" + name), changed);
  };
  place("tarnwick-2024-03-05.log", cutoff);
  place("tarnwick-old-copy-1.log", cutoff - days{30});
  place("tarnwick-2024-03-04.log", cutoff + 1s);
  place("tarnwick-2024-03-12.log", cutoff - days{1});  // the file switched to is kept however old
  place("other-2024-01-01.log", cutoff - days{30});    // not a match
  workspace_->createSymbolicLink("tarnwick-old-copy-1.log", path("logs/tarnwick.log"));
  setModificationTime(path("logs/tarnwick.log"), cutoff - days{30});
  workspace_->createSymbolicLink("gone.log",
                                 path("logs/tarnwick-dangling-link-1.log"));  // status unreadable: skipped
  workspace_->createSymbolicLink("tarnwick-old-copy-1.log", path("logs/tarnwick-to-old-1.log"));

  auto writer = makeWriter();
  write(*writer, "x\n");

  // The names that must stay are checked only after the expected ones have gone, which shows that
  // the background removal has really run.
  waitUntilGone({path("logs/tarnwick-2024-03-05.log"), path("logs/tarnwick-old-copy-1.log"),
                 path("logs/tarnwick-to-old-1.log")});
  for (const char* kept :
       {"tarnwick-2024-03-04.log", "other-2024-01-01.log", "tarnwick.log", "tarnwick-dangling-link-1.log"}) {
    // The dangling link counts as existing, so this looks at the directory entry itself and not at
    // its target.
    EXPECT_TRUE(exists(path("logs/") + kept)) << kept;
  }
  // The file was placed with its own name as content, so the record must follow that text: the
  // file was kept and appended to, not made anew.
  EXPECT_EQ(readFile(path("logs/tarnwick-2024-03-12.log")), "tarnwick-2024-03-12.logx\n");
  EXPECT_EQ(readLink(path("logs/tarnwick.log")), "tarnwick-2024-03-12.log");
  EXPECT_EQ(errors_.lines(), std::vector<std::string>{});
}

TEST_P(RotatingWriterTest, LockFilesAndTemporaryLinksAreNeverRemoved) {
  // Without an extension in the pattern, lock files and temporary links match the removal pattern.
  clock_.set(shanghai(2024y / March / 12, 10h));
  workspace_->createDirectories(path("logs"));
  const platform::WallTime old = shanghai(2024y / January / 1, 0s);
  for (const char* name :
       {"tarnwick-2024-01-01", "tarnwick-2024-01-01_lock", "tarnwick-2024-01-01_symlink"}) {
    writeFile(path("logs/") + name, "");
    setModificationTime(path("logs/") + name, old);
  }
  auto writer = makeWriter("logs/tarnwick-%Y-%m-%d", "logs/current");
  // Each date conversion becomes a star. For tarnwick-2024-01-01_lock the last star would take
  // 01_lock, so the pattern alone cannot keep such files from being removed.
  EXPECT_EQ(writer->removalPattern(), path("logs/tarnwick-*-*-*"));
  write(*writer, "x\n");
  // The plain file is just as old as the other two. Its disappearance proves that the removal ran,
  // and gives the two checks below their meaning.
  waitUntilGone({path("logs/tarnwick-2024-01-01")});
  EXPECT_TRUE(exists(path("logs/tarnwick-2024-01-01_lock")));
  EXPECT_TRUE(exists(path("logs/tarnwick-2024-01-01_symlink")));
}

// A failed switch leaves the writer usable: the error goes to the caller, and the next write tries
// the switch again.
TEST_P(RotatingWriterTest, FailedSwitchReturnsTheErrorAndIsRetriedByTheNextWrite) {
  auto writer = makeWriter();
  write(*writer, "day one\n");

  // The next day's name is taken by a directory: its file cannot be opened.
  workspace_->createDirectories(path("logs/tarnwick-2024-03-06.log"));
  clock_.set(shanghai(2024y / March / 6, 1h));
  // The second attempt must give the same error, which shows that the failed name was not
  // remembered as the current one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto written = writer->write("lost\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "target writer is not available: failed to open file " +
                                        path("logs/tarnwick-%Y-%m-%d.log") + ": open " +
                                        path("logs/tarnwick-2024-03-06.log") + ": Is a directory");
  }
  // The failed records are not diverted into the previous day's file, and the link keeps pointing
  // to the last file that could be opened.
  EXPECT_EQ(readFile(path("logs/tarnwick-2024-03-05.log")), "day one\n");
  EXPECT_EQ(readLink(path("logs/tarnwick.log")), "tarnwick-2024-03-05.log");

  workspace_->removeAll(path("logs/tarnwick-2024-03-06.log"));
  // The same writer recovers once the name is free. The lost records are not kept for later, so
  // the new file holds only this one.
  write(*writer, "day two\n");
  EXPECT_EQ(readFile(path("logs/tarnwick-2024-03-06.log")), "day two\n");
  EXPECT_EQ(readLink(path("logs/tarnwick.log")), "tarnwick-2024-03-06.log");
}

TEST_P(RotatingWriterTest, DirectoryBlockedByAFileFailsEveryWriteUntilItIsGone) {
  writeFile(path("logs"), "not a directory");
  auto writer = makeWriter();
  // Here the first switch of all fails, so there is no earlier file to fall back on and the caller
  // gets an error for each record.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto written = writer->write("lost\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "target writer is not available: failed to create directory " +
                                        path("logs") + ": mkdir " + path("logs") + ": Not a directory");
  }
  workspace_->removeAll(path("logs"));
  write(*writer, "kept\n");
  EXPECT_EQ(readFile(path("logs/tarnwick-2024-03-05.log")), "kept\n");
}

TEST_P(RotatingWriterTest, WriteErrorsOfTheDaysFileAreReturnedEachTime) {
  workspace_->createDirectories(path("logs"));
  // Not every workspace can simulate a full device; where it cannot, the test is skipped rather
  // than passed without checking anything.
  if (!workspace_->makeWritesFail(path("logs/tarnwick-2024-03-05.log")))
    GTEST_SKIP() << "no full device here";
  auto writer = makeWriter();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto written = writer->write("x\n");
    ASSERT_FALSE(written);
    // The file was opened, so this is the bare write error, without the "target writer is not
    // available" text that a failed switch adds.
    EXPECT_EQ(written.error().text,
              "write " + path("logs/tarnwick-2024-03-05.log") + ": No space left on device");
  }
}

// Failures that no disk can be made to give on demand, injected into the file system in memory.
class RotatingWriterFaultTest : public ::testing::Test {
 protected:
  std::unique_ptr<RotatingWriter> makeWriter() {
    return testing::makeTestWriter("/logs/tarnwick-%Y-%m-%d.log", "/logs/tarnwick.log", clock_, fileSystem_,
                                   errors_.sink());
  }

  // Places an old file, last changed on 1 January.
  void placeOld(const std::string& path) {
    // The file is created empty by opening it, and its time is set last, once there is a file to
    // set it on. A failed ASSERT leaves only this helper, not the test.
    ASSERT_TRUE(fileSystem_.createDirectories("/logs"));
    ASSERT_TRUE(fileSystem_.openForAppend(path));
    ASSERT_TRUE(fileSystem_.setModificationTime(path, shanghai(2024y / January / 1, 0s)));
  }

  FakeClock clock_{shanghai(2024y / March / 5, 14h + 3min + 9s)};
  testing::LastingMemoryFileSystem lasting_{clock_, "/"};
  // Refers to the file system held by lasting_, so lasting_ has to be declared before it.
  tarnwick::testing::MemoryFileSystem& fileSystem_ = lasting_.get();
  CollectedLines errors_;
};

// A link that cannot be made fails every rotation step, but no record is lost. Where the system refuses
// links altogether (Windows to a user without the right to make them, a file system without links) old
// files are removed all the same, or the folder would grow for ever; any other failure of the link keeps
// the step's outcome, and the old file stays.
TEST_F(RotatingWriterFaultTest, FailedLinksFailEveryRotationButNoRecord) {
  // Refused links come last: their removals run on threads of their own, which must not meet the next case.
  for (const bool refusedAltogether : {false, true}) {
    SCOPED_TRACE(refusedAltogether ? "links refused" : "this link failed");
    // Both rounds share one file system. The faults of the last round are cleared first, then the
    // two day files are removed so that their content starts empty; in the first round they do not
    // exist yet, so those results are ignored.
    fileSystem_.clearFaults();
    (void)fileSystem_.remove("/logs/tarnwick-2024-03-05.log");
    (void)fileSystem_.remove("/logs/tarnwick-2024-03-06.log");
    clock_.set(shanghai(2024y / March / 5, 14h));
    errors_.clear();
    placeOld("/logs/tarnwick-2024-01-01.log");
    const std::string message = "A required privilege is not held by the client.";
    if (refusedAltogether) {
      fileSystem_.refuseSymbolicLinks(message);
    } else {
      // No path is given, so the fault is not tied to one link: both days' links fail, as the two
      // expected lines show.
      fileSystem_.injectFault(tarnwick::testing::FileOperation::kCreateSymbolicLink, std::nullopt, message);
    }
    auto writer = makeWriter();
    EXPECT_TRUE(writer->write("first\n"));
    // Midnight of the next day forces a second rotation step, so the failure is seen to be
    // reported for each step and not just once per writer.
    clock_.set(shanghai(2024y / March / 6, 0s));
    EXPECT_TRUE(writer->write("second\n"));

    const auto line = [&](const std::string& name) {
      return "failed to rotate: failed to create new symlink: symlink " + name + " /logs/" + name +
             "_symlink: " + message + "\n";
    };
    EXPECT_EQ(errors_.lines(),
              (std::vector<std::string>{line("tarnwick-2024-03-05.log"), line("tarnwick-2024-03-06.log")}));
    EXPECT_EQ(fileSystem_.fileContent("/logs/tarnwick-2024-03-05.log"), "first\n");
    EXPECT_EQ(fileSystem_.fileContent("/logs/tarnwick-2024-03-06.log"), "second\n");
    std::vector<std::string> expected{"tarnwick-2024-03-05.log", "tarnwick-2024-03-06.log"};
    // When only this link failed, the old file is expected to remain; its January date sorts it
    // before the other two.
    if (!refusedAltogether) expected.insert(expected.begin(), "tarnwick-2024-01-01.log");
    const auto deadline = steady_clock::now() + 10s;
    // Only the round with refused links starts a removal, so only that round has something to wait
    // for.
    while (refusedAltogether && fileSystem_.linkStatus("/logs/tarnwick-2024-01-01.log") &&
           steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    auto names = fileSystem_.listDirectory("/logs");
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, expected) << "neither a link nor a lock file is left";
  }
}

// The removal ignores every failure and goes on with the next file; a match whose own status cannot be read
// is not even tried. Files are removed in the order of their names, so once the last is gone the others have
// had their turn.
TEST_F(RotatingWriterFaultTest, FailedRemovalsAreIgnored) {
  // One file for each outcome: the first cannot be deleted, the second cannot have its status
  // read, and the third has no fault and must be removed.
  placeOld("/logs/tarnwick-2024-01-01.log");
  placeOld("/logs/tarnwick-2024-01-02.log");
  placeOld("/logs/tarnwick-2024-01-03.log");
  fileSystem_.injectFault(tarnwick::testing::FileOperation::kRemove, "/logs/tarnwick-2024-01-01.log",
                          "Permission denied");
  fileSystem_.injectFault(tarnwick::testing::FileOperation::kLinkStatus, "/logs/tarnwick-2024-01-02.log",
                          "Permission denied");
  auto writer = makeWriter();
  EXPECT_TRUE(writer->write("x\n"));
  const auto deadline = steady_clock::now() + 10s;
  while (fileSystem_.linkStatus("/logs/tarnwick-2024-01-03.log") && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(fileSystem_.linkStatus("/logs/tarnwick-2024-01-03.log"));
  EXPECT_TRUE(fileSystem_.linkStatus("/logs/tarnwick-2024-01-01.log"));
  // Asks for the content because the status of this file still has the injected fault and would
  // look like a missing file.
  EXPECT_TRUE(fileSystem_.fileContent("/logs/tarnwick-2024-01-02.log"));
  EXPECT_EQ(fileSystem_.linkTarget("/logs/tarnwick.log"), "tarnwick-2024-03-05.log");
  // Failed removals stay out of the error sink, unlike failures of the lock or the link.
  EXPECT_EQ(errors_.lines(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnwick::logging
