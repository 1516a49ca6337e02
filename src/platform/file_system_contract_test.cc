// What every FileSystem must do, checked against each implementation: the machine's own (POSIX or
// Windows) and the in-memory one that other tests stand on. Code above the seam is tested against the
// in-memory one, so a difference between the two would hide a fault of the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "testing/clock_testing.h"
#include "testing/file_system_testing.h"
#include "testing/memory_file_system_testing.h"

namespace tarnwick::platform {
namespace {

using std::chrono::days;
using std::chrono::seconds;

// One implementation, with an empty directory of its own.
class Subject {
 public:
  // The fixture owns its subject as a unique_ptr<Subject>, so the destructor must be virtual for
  // the scratch directory or in-memory tree of the derived class to be destroyed with it.
  virtual ~Subject() = default;
  virtual FileSystem& fileSystem() = 0;
  // The absolute path of the directory to work in.
  virtual std::string root() const = 0;
  // What currentDirectory() has to give, worked out without asking the file system under test.
  virtual std::string expectedCurrentDirectory() const = 0;
  // Sets the modification time of the entry itself; false when the system refuses.
  virtual bool setModificationTime(const std::string& path, WallTime time) = 0;
  // The time a change made now is stamped with, give or take the system's granularity.
  virtual WallTime now() const = 0;
  // Whether the system may refuse to create symbolic links (Windows does without the right to).
  virtual bool mayRefuseLinks() const = 0;
};

// Works on the real disk. localFileSystem() is one object for the whole process, so tests are kept
// apart only by the scratch directory that each subject holds as a member.
class LocalSubject final : public Subject {
 public:
  FileSystem& fileSystem() override { return localFileSystem(); }
  std::string root() const override { return scratch_.path().string(); }
  // Asks the standard library instead of localFileSystem(), so that the comparison has a second
  // source. The text is in the platform's own spelling, and the test compares it exactly.
  std::string expectedCurrentDirectory() const override { return std::filesystem::current_path().string(); }
  bool setModificationTime(const std::string& path, WallTime time) override {
    return testing::setModificationTime(path, time);
  }
  WallTime now() const override { return systemClock().now(); }
#ifdef _WIN32
  // This permits a refusal but does not demand one: where Windows does make the links, the rows
  // are held to the same expectations as elsewhere.
  bool mayRefuseLinks() const override { return true; }
#else
  bool mayRefuseLinks() const override { return false; }
#endif

 private:
  testing::ScratchDirectory scratch_{"file-system-contract"};
};

// Works on a tree in memory under a clock that nothing in these tests moves, so a write and a
// later now() see the same time.
class MemorySubject final : public Subject {
 public:
  MemorySubject() {
    // The root has to exist before the fixture opens a file in it. GoogleTest's ASSERT macros
    // return from the function and cannot be used in a constructor, so a failure here ends the
    // process.
    if (!fileSystem_.createDirectories(root())) std::abort();
  }
  FileSystem& fileSystem() override { return fileSystem_; }
  std::string root() const override { return "/home/user/scratch"; }
  // Must stay equal to the directory given to fileSystem_ below, and root() lies beneath it.
  std::string expectedCurrentDirectory() const override { return "/home/user"; }
  bool setModificationTime(const std::string& path, WallTime time) override {
    return fileSystem_.setModificationTime(path, time);
  }
  WallTime now() const override { return clock_.now(); }
  bool mayRefuseLinks() const override { return false; }

 private:
  // Declared before fileSystem_, which is constructed with it: members are initialised in the
  // order of declaration, so swapping the two would hand over a clock that does not exist yet. The
  // instant is 2024-03-05 13:53:20, as 50000 seconds are 13 h 53 min 20 s.
  testing::FakeClock clock_{
      WallTime{std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + seconds{50000}}};
  testing::MemoryFileSystem fileSystem_{clock_, "/home/user"};
};

// Holds a factory instead of a finished subject: SetUp calls `make` for each test, so no test sees
// files left by another, and nothing is created while the tests are only being registered.
struct Implementation {
  std::string name;
  std::function<std::unique_ptr<Subject>()> make;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Implementation; without it a failure would show the parameter as raw bytes.
void PrintTo(const Implementation& implementation, std::ostream* out) { *out << implementation.name; }

// The switch has no default, so a compiler can warn when a kind is added to FileKind and not
// handled here. kOther leaves the switch and shares the final return with values outside the
// enumeration.
std::string kindName(FileKind kind) {
  switch (kind) {
    case FileKind::kRegular:
      return "file";
    case FileKind::kDirectory:
      return "directory";
    case FileKind::kSymbolicLink:
      return "link";
    case FileKind::kOther:
      break;
  }
  return "other";
}

// The outcome of one operation as text: what it gave (a kind, a content, names joined by ',', or "done"),
// or its error.
using Outcome = std::expected<std::string, Error>;

// Callers have to name T, as in outcomeOf<FileStatus>(...): a lambda is not a std::function, so T
// cannot be deduced from `show`. An error is passed on untouched, and `show` runs only on a
// success.
template <typename T>
Outcome outcomeOf(const std::expected<T, Error>& result, const std::function<std::string(const T&)>& show) {
  if (!result) return std::unexpected(result.error());
  return show(*result);
}

// What a row expects: the value on success, or an error that begins with `text` (the operation and its
// paths, where the contract names them) or is exactly `text`.
struct Expected {
  bool succeeds;
  std::string text;
  // Matters for failures only; a value on success is compared in full whatever this says.
  bool exact = false;
};
Expected gives(std::string value) { return {true, std::move(value)}; }
// An empty prefix accepts whatever error comes, as long as its text is not empty. It suits
// operations whose wording the contract leaves open, such as a failing status.
Expected failsWith(std::string prefix) { return {false, std::move(prefix)}; }
Expected failsExactly(std::string text) { return {false, std::move(text), true}; }

// `run` is a closure that check() calls when the row's turn comes, not when the table is built.
// That is what lets a row read the file that an earlier row wrote.
struct Row {
  std::string what;
  std::function<Outcome()> run;
  Expected expected;
  // Where the system refused to create links, the links of the fixture are not there.
  std::optional<Expected> withoutLinks = std::nullopt;
};

// SetUp builds the same small tree for each test, the helpers turn each operation into an Outcome,
// and check() compares those with a table of rows. SetUp has to finish first, because it also
// decides through linksMade_ which expectation of a row counts.
class FileSystemContractTest : public ::testing::TestWithParam<Implementation> {
 protected:
  // Leaves "file" holding "content", "folder/inner" holding "inner", and five links where the
  // system allows them. The link "folder/up" to "../file" reaches "file" only when resolved from
  // "folder"; resolved from the root it would lead out of the working directory.
  void SetUp() override {
    subject_ = GetParam().make();
    append("file", "content");
    ASSERT_TRUE(fs().createDirectories(path("folder")));
    append("folder/inner", "inner");
    // Relative targets lead from the link's own directory.
    for (const auto& [target, link] :
         std::vector<std::pair<std::string, std::string>>{{"file", "link-to-file"},
                                                          {"folder", "link-to-folder"},
                                                          {"nowhere", "dangling"},
                                                          {"../file", "folder/up"},
                                                          {"inner", "folder/sibling"}}) {
      // The target goes in as written while the link's own path is made absolute, since the
      // contract keeps a relative target unchanged.
      const auto linked = fs().createSymbolicLink(target, path(link));
      if (linked) continue;
      ASSERT_TRUE(subject_->mayRefuseLinks()) << linked.error().error.text;
      // A refused link is reported in the contract's form, marked as refused, and leaves nothing behind.
      EXPECT_TRUE(linked.error().linksRefused) << linked.error().error.text;
      // The target appears as given and the link by its full path, for example "symlink ../file
      // ROOT/folder/up: ", where ROOT is the subject's root.
      EXPECT_TRUE(linked.error().error.text.starts_with("symlink " + target + " " + path(link) + ": "))
          << linked.error().error.text;
      // Asked through linkStatus because status would fail for "dangling" even if the link had
      // been left behind.
      EXPECT_FALSE(fs().linkStatus(path(link)));
      // One refusal is enough to switch the whole test to the expectations without links. The loop
      // still goes on, so the form of the error is checked for each refused link.
      linksMade_ = false;
    }
  }

  FileSystem& fs() { return subject_->fileSystem(); }
  // An empty name gives the root with a "/" at its end, which is how list("") reads the root.
  // Expected error texts are built with this too, because errors repeat the path as it was passed
  // in.
  std::string path(const std::string& relative) const { return subject_->root() + "/" + relative; }

  // An ASSERT that fails here leaves only this helper, not the test that called it. The file is
  // closed on return, so the rows that follow find it complete and not held open.
  void append(const std::string& name, const std::string& bytes) {
    auto file = fs().openForAppend(path(name));
    ASSERT_TRUE(file) << file.error().text;
    const auto written = (*file)->write(bytes);
    ASSERT_TRUE(written) << written.error().text;
    // The contract continues short writes, so a count below the full size is a failure and not a
    // partial success.
    EXPECT_EQ(*written, bytes.size());
  }

  Outcome status(const std::string& name) {
    return outcomeOf<FileStatus>(fs().status(path(name)),
                                 [](const FileStatus& s) { return kindName(s.kind); });
  }
  Outcome linkStatus(const std::string& name) {
    return outcomeOf<FileStatus>(fs().linkStatus(path(name)),
                                 [](const FileStatus& s) { return kindName(s.kind); });
  }
  Outcome read(const std::string& name) {
    return outcomeOf<std::string>(fs().readFile(path(name)), [](const std::string& s) { return s; });
  }
  Outcome list(const std::string& name) {
    // The contract promises no order, so the names are sorted before they are joined: "up",
    // "inner", "sibling" becomes "inner,sibling,up". The lambda takes its vector by value because
    // it sorts it, while the result it is handed is const.
    return outcomeOf<std::vector<std::string>>(fs().listDirectory(path(name)),
                                               [](std::vector<std::string> names) {
                                                 std::sort(names.begin(), names.end());
                                                 std::string joined;
                                                 for (const std::string& entry : names)
                                                   joined += (joined.empty() ? "" : ",") + entry;
                                                 return joined;
                                               });
  }
  // The two overloads let link creation stand in the same tables as the other operations. The one
  // for LinkError drops linksRefused, which SetUp has checked already.
  static Outcome done(const std::expected<void, Error>& result) {
    if (!result) return std::unexpected(result.error());
    return "done";
  }
  static Outcome done(const std::expected<void, LinkError>& result) {
    if (!result) return std::unexpected(result.error().error);
    return "done";
  }
  // The file is closed once the row's expression ends, since the result passed in is a temporary.
  // The entry itself stays, so a second exclusive creation still fails until the name is removed.
  static Outcome held(const std::expected<std::unique_ptr<HeldFile>, Error>& file) {
    if (!file) return std::unexpected(file.error());
    return "opened";
  }
  // Opens, then writes `bytes` when given: "opened", or what the write gave.
  static Outcome opened(std::expected<std::unique_ptr<File>, Error> file,
                        std::optional<std::string> bytes = {}) {
    if (!file) return std::unexpected(file.error());
    if (!bytes) return "opened";
    // The count is given as text so that it fits an Outcome: writing "+more" gives "5". `file` is
    // a parameter taken by value, so the handle does not outlive the row.
    return outcomeOf<std::size_t>((*file)->write(*bytes), [](std::size_t n) { return std::to_string(n); });
  }

  // Runs the rows in order, each on the state the ones before it left.
  void check(const std::vector<Row>& rows) {
    // Uses EXPECT checks, so a failed row does not stop the ones after it. As rows build on each
    // other, the first failure reported is the one to look at; later ones may only follow from it.
    for (const Row& row : rows) {
      // A row without an expectation of its own for missing links is held to the ordinary one on
      // either kind of system.
      const Expected& expected = !linksMade_ && row.withoutLinks ? *row.withoutLinks : row.expected;
      const Outcome outcome = row.run();
      if (expected.succeeds) {
        // An unexpected error is put into the compared text, so the failure report shows what the
        // system said.
        EXPECT_EQ(outcome ? *outcome : "error: " + outcome.error().text, expected.text) << row.what;
      } else if (outcome) {
        ADD_FAILURE() << row.what << ": gave " << *outcome;
      } else if (expected.exact) {
        EXPECT_EQ(outcome.error().text, expected.text) << row.what;
      } else {
        EXPECT_TRUE(outcome.error().text.starts_with(expected.text))
            << row.what << ": " << outcome.error().text << " does not begin with " << expected.text;
        // A prefix such as "open PATH: " already ends after the colon, so the text must be longer
        // than it for a system message to follow. With an empty prefix this only asks for a
        // non-empty text.
        EXPECT_GT(outcome.error().text.size(), expected.text.size()) << row.what << ": no system message";
      }
    }
  }

  std::unique_ptr<Subject> subject_;
  // Starts as true and is cleared by SetUp at the first refused link.
  bool linksMade_ = true;
};

// Asks about the same entries by both calls, which must differ only for links: "link-to-file" is a
// file to status and a link to linkStatus. The dangling link exists for linkStatus alone. Where
// links were refused, the names do not exist and both calls fail.
TEST_P(FileSystemContractTest, StatusTellsKindsFollowingLinksOrNot) {
  const Expected absent = failsWith("");
  check({
      {"stat file", [&] { return status("file"); }, gives("file")},
      {"lstat file", [&] { return linkStatus("file"); }, gives("file")},
      {"stat folder", [&] { return status("folder"); }, gives("directory")},
      {"lstat folder", [&] { return linkStatus("folder"); }, gives("directory")},
      {"stat link to file", [&] { return status("link-to-file"); }, gives("file"), absent},
      {"lstat link to file", [&] { return linkStatus("link-to-file"); }, gives("link"), absent},
      {"stat link to folder", [&] { return status("link-to-folder"); }, gives("directory"), absent},
      {"lstat link to folder", [&] { return linkStatus("link-to-folder"); }, gives("link"), absent},
      {"stat dangling link", [&] { return status("dangling"); }, absent},
      {"lstat dangling link", [&] { return linkStatus("dangling"); }, gives("link"), absent},
      {"stat link up and back", [&] { return status("folder/up"); }, gives("file"), absent},
      {"stat absent", [&] { return status("absent"); }, absent},
      {"lstat absent", [&] { return linkStatus("absent"); }, absent},
      {"stat below a file", [&] { return status("file/inside"); }, absent},
  });
}

// "folder/up" and "folder/sibling" are the telling rows, since their targets lead somewhere else
// when taken from the root or the working directory. A directory must be reported as a failed
// "read", not a failed "open", whichever step the platform itself refuses.
TEST_P(FileSystemContractTest, ReadFileFollowsLinksFromTheirOwnDirectory) {
  check({
      {"file", [&] { return read("file"); }, gives("content")},
      {"through a link", [&] { return read("link-to-file"); }, gives("content"), failsWith("open ")},
      {"through '../file' in folder", [&] { return read("folder/up"); }, gives("content"),
       failsWith("open ")},
      {"through 'inner' in folder", [&] { return read("folder/sibling"); }, gives("inner"),
       failsWith("open ")},
      {"through a linked folder", [&] { return read("link-to-folder/inner"); }, gives("inner"),
       failsWith("open ")},
      {"absent", [&] { return read("absent"); }, failsWith("open " + path("absent") + ": ")},
      {"dangling", [&] { return read("dangling"); }, failsWith("open " + path("dangling") + ": ")},
      {"a directory", [&] { return read("folder"); }, failsWith("read " + path("folder") + ": ")},
  });
}

// A dangling link is listed like other entries, because a listing gives names and does not follow
// them.
TEST_P(FileSystemContractTest, ListingGivesTheNamesWithoutDotEntries) {
  check({
      {"root", [&] { return list(""); }, gives("dangling,file,folder,link-to-file,link-to-folder"),
       gives("file,folder")},
      {"through a link", [&] { return list("link-to-folder"); }, gives("inner,sibling,up"), failsWith("")},
      {"absent", [&] { return list("absent"); }, failsWith("")},
      {"a file", [&] { return list("file"); }, failsWith("")},
  });
}

// The append through a link has two outcomes. With links, "!" lands in "file", which then holds
// "content+more!". Without them the name is free, so a new file "link-to-file" takes the byte and
// "file" keeps "content+more". In the same way, exclusive creation over "dangling" succeeds only
// where that link was never made.
TEST_P(FileSystemContractTest, AppendNeverTruncatesAndExclusiveCreationNeverReplaces) {
  check({
      {"append to a file", [&] { return opened(fs().openForAppend(path("file")), "+more"); }, gives("5")},
      {"appended", [&] { return read("file"); }, gives("content+more")},
      {"append through a link", [&] { return opened(fs().openForAppend(path("link-to-file")), "!"); },
       gives("1"), gives("1")},
      {"the link's target got it", [&] { return read("file"); }, gives("content+more!"),
       gives("content+more")},
      {"append creates", [&] { return opened(fs().openForAppend(path("new")), "fresh"); }, gives("5")},
      {"created", [&] { return read("new"); }, gives("fresh")},
      {"append to a folder", [&] { return opened(fs().openForAppend(path("folder"))); },
       failsWith("open " + path("folder") + ": ")},
      {"append in a missing folder", [&] { return opened(fs().openForAppend(path("missing/x"))); },
       failsWith("open " + path("missing/x") + ": ")},
      {"exclusive over a file", [&] { return held(fs().createExclusive(path("file"))); },
       failsWith("open " + path("file") + ": ")},
      // A link is an entry of that name even when it leads nowhere.
      {"exclusive over a dangling link", [&] { return held(fs().createExclusive(path("dangling"))); },
       failsWith("open " + path("dangling") + ": "), gives("opened")},
      {"exclusive creates", [&] { return held(fs().createExclusive(path("lock"))); }, gives("opened")},
      {"created empty", [&] { return read("lock"); }, gives("")},
      {"again", [&] { return held(fs().createExclusive(path("lock"))); },
       failsWith("open " + path("lock") + ": ")},
      {"removed", [&] { return done(fs().remove(path("lock"))); }, gives("done")},
      {"then created anew", [&] { return held(fs().createExclusive(path("lock"))); }, gives("opened")},
  });
}

TEST_P(FileSystemContractTest, RenameReplacesFilesAndLinksButNotFullDirectories) {
  // A second regular file is needed because "file" itself is replaced by a link partway through
  // the table.
  append("plain", "plain");
  // The order carries the test. "temporary" leads to "folder", so after the rename status of
  // "link-to-file" changes from a file to a directory, which shows that the link was replaced and
  // not what it led to. The failed rename of "plain" must leave both sides alone, as the next row
  // still moves "moved/inner" over "plain".
  check({
      {"new link", [&] { return done(fs().createSymbolicLink("folder", path("temporary"))); }, gives("done"),
       failsWith("symlink folder " + path("temporary") + ": ")},
      {"link over a link", [&] { return done(fs().rename(path("temporary"), path("link-to-file"))); },
       gives("done"), failsWith("rename " + path("temporary") + " " + path("link-to-file") + ": ")},
      {"the new link is in place", [&] { return status("link-to-file"); }, gives("directory"), failsWith("")},
      {"the old name is gone", [&] { return linkStatus("temporary"); }, failsWith("")},
      {"link over a file", [&] { return done(fs().rename(path("dangling"), path("file"))); }, gives("done"),
       failsWith("rename " + path("dangling") + " " + path("file") + ": ")},
      {"the file is replaced", [&] { return linkStatus("file"); }, gives("link"), gives("file")},
      // A link's relative target is kept as it is: it still leads to its neighbour after a move.
      {"folder moved", [&] { return done(fs().rename(path("folder"), path("moved"))); }, gives("done")},
      {"its link leads to its neighbour", [&] { return read("moved/sibling"); }, gives("inner"),
       failsWith("open ")},
      {"over a folder that holds entries", [&] { return done(fs().rename(path("plain"), path("moved"))); },
       failsWith("rename " + path("plain") + " " + path("moved") + ": ")},
      {"file over a file", [&] { return done(fs().rename(path("moved/inner"), path("plain"))); },
       gives("done")},
      {"moved", [&] { return read("plain"); }, gives("inner")},
      {"absent", [&] { return done(fs().rename(path("absent"), path("x"))); },
       failsWith("rename " + path("absent") + " " + path("x") + ": ")},
  });
}

// The last listing shows that no temporary file of a replacement is left behind, not even that of a failure,
// while one that a crash left (or another writer is filling) is neither written through nor removed.
TEST_P(FileSystemContractTest, ReplaceFileLeavesTheWholeNewContentOrTheOldOne) {
  // The content goes from long to "short" on purpose: writing over the old bytes in place would
  // leave the tail of the longer text behind.
  const auto replace = [&](const std::string& name, const std::string& content) {
    return done(fs().replaceFile(path(name), content));
  };
  // "state.tmp" is the start of a temporary name without its numbers, so an implementation that
  // used that fixed name would disturb the 32 bytes placed there. Replacing "folder" fails only at
  // the rename, when the temporary file already exists; the last listing therefore proves that it
  // was removed again.
  check({
      {"a missing file", [&] { return replace("state", "a first content"); }, gives("done")},
      {"created", [&] { return read("state"); }, gives("a first content")},
      {"with longer content", [&] { return replace("state", "a longer content than the first"); },
       gives("done")},
      {"replaced", [&] { return read("state"); }, gives("a longer content than the first")},
      {"a temporary file left by a crash",
       [&] { return opened(fs().openForAppend(path("state.tmp")), "stale and longer than what comes"); },
       gives("32")},
      {"with shorter content", [&] { return replace("state", "short"); }, gives("done")},
      {"nothing of the longer ones is left", [&] { return read("state"); }, gives("short")},
      {"the other file is as it was", [&] { return read("state.tmp"); },
       gives("stale and longer than what comes")},
      {"again, each with a file of its own", [&] { return replace("state", "again"); }, gives("done")},
      {"replaced again", [&] { return read("state"); }, gives("again")},
      {"in a missing directory", [&] { return replace("missing/state", "lost"); },
       failsWith("open " + path("missing/state.tmp-"))},
      {"over a directory", [&] { return replace("folder", "lost"); },
       failsWith("rename " + path("folder.tmp-"))},
      {"the directory is intact", [&] { return list("folder"); }, gives("inner,sibling,up"), gives("inner")},
      {"nothing else made or left", [&] { return list(""); },
       gives("dangling,file,folder,link-to-file,link-to-folder,state,state.tmp"),
       gives("file,folder,state,state.tmp")},
  });
}

// Rows that try to make a link need no second expectation, since a refusal begins with the same
// "symlink TARGET LINKPATH: " as a name already taken. Where links are missing, "folder" is empty
// once "inner" is removed, so remove must refuse it for being a directory and not merely for
// holding entries.
TEST_P(FileSystemContractTest, LinksAreMadeRemovedAndNeverReplaced) {
  check({
      {"over an entry", [&] { return done(fs().createSymbolicLink("file", path("link-to-file"))); },
       failsWith("symlink file " + path("link-to-file") + ": ")},
      {"over a file", [&] { return done(fs().createSymbolicLink("folder", path("file"))); },
       failsWith("symlink folder " + path("file") + ": ")},
      {"in a missing folder", [&] { return done(fs().createSymbolicLink("file", path("missing/link"))); },
       failsWith("symlink file " + path("missing/link") + ": ")},
      {"remove a link", [&] { return done(fs().remove(path("link-to-folder"))); }, gives("done"),
       failsWith("")},
      {"the link is gone", [&] { return linkStatus("link-to-folder"); }, failsWith("")},
      {"its target is not", [&] { return list("folder"); }, gives("inner,sibling,up"), gives("inner")},
      {"remove a file", [&] { return done(fs().remove(path("folder/inner"))); }, gives("done")},
      {"a link to it now dangles", [&] { return read("folder/sibling"); }, failsWith("open ")},
      {"remove a folder", [&] { return done(fs().remove(path("folder"))); }, failsWith("")},
      {"the folder stays", [&] { return status("folder"); }, gives("directory")},
      {"remove absent", [&] { return done(fs().remove(path("absent"))); }, failsWith("")},
  });
}

// The last two rows are compared exactly, so "Not a directory" must read the same on each
// platform. For "file/sub/deeper" the error names "file", the entry in the way, and not the path
// asked for. Where links are missing, "link-to-folder/deeper" becomes an ordinary pair of
// directories and "folder/deeper" does not exist.
TEST_P(FileSystemContractTest, DirectoriesAreMadeWithTheirParents) {
  check({
      {"three levels", [&] { return done(fs().createDirectories(path("a/b/c"))); }, gives("done")},
      {"made", [&] { return status("a/b/c"); }, gives("directory")},
      {"again", [&] { return done(fs().createDirectories(path("a/b/c"))); }, gives("done")},
      {"with a trailing separator", [&] { return done(fs().createDirectories(path("a/d/"))); },
       gives("done")},
      // Without links the name is free, and a directory is made there.
      {"through a link", [&] { return done(fs().createDirectories(path("link-to-folder/deeper"))); },
       gives("done")},
      {"in the linked folder", [&] { return status("folder/deeper"); }, gives("directory"), failsWith("")},
      {"over a file", [&] { return done(fs().createDirectories(path("file"))); },
       failsExactly("mkdir " + path("file") + ": Not a directory")},
      {"below a file", [&] { return done(fs().createDirectories(path("file/sub/deeper"))); },
       failsExactly("mkdir " + path("file") + ": Not a directory")},
  });
}

TEST_P(FileSystemContractTest, ModificationTimesAreTheEntrysOwnOrWhatALinkLeadsTo) {
  // 2001-02-03 04:05:06, as 14706 seconds are 4 h 5 min 6 s. Whole seconds come back unchanged
  // from file systems that keep no fractions, and the link's time, a day later, tells the two
  // entries apart.
  const WallTime fileTime{std::chrono::sys_days{std::chrono::year{2001} / 2 / 3} + seconds{14706}};
  const WallTime linkTime = fileTime + days{1};
  ASSERT_TRUE(subject_->setModificationTime(path("file"), fileTime));
  if (linksMade_) {
    ASSERT_TRUE(subject_->setModificationTime(path("link-to-file"), linkTime));
    EXPECT_EQ(fs().status(path("link-to-file"))->modificationTime, fileTime);
    EXPECT_EQ(fs().linkStatus(path("link-to-file"))->modificationTime, linkTime);
  }
  EXPECT_EQ(fs().status(path("file"))->modificationTime, fileTime);

  // A write stamps the file with the time it was made; file systems keep time more coarsely than clocks.
  const auto close = [&](const std::string& name) {
    // Accepts a stamp from ten seconds before now to two seconds after it. The time of 2001 set
    // above lies far outside, so a write that failed to stamp the file would be noticed.
    const auto stamped = fs().status(path(name));
    ASSERT_TRUE(stamped) << stamped.error().text;
    EXPECT_LE(stamped->modificationTime, subject_->now() + seconds{2}) << name;
    EXPECT_GE(stamped->modificationTime, subject_->now() - seconds{10}) << name;
  };
  // "file" still carries its time of 2001 here, so this shows that appending renews the stamp;
  // "fresh" below shows that creation sets one.
  append("file", "more");
  close("file");
  append("fresh", "new");
  close("fresh");
  // The size follows the content, which is what tells a rewrite within one tick of the clock.
  EXPECT_EQ(fs().status(path("file"))->size, std::string("contentmore").size());
  EXPECT_EQ(fs().status(path("fresh"))->size, 3u);
}

TEST_P(FileSystemContractTest, CurrentDirectoryIsTheProcesssWorkingDirectory) {
  const auto current = fs().currentDirectory();
  ASSERT_TRUE(current) << current.error().text;
  // Compared as text, so another spelling of the same directory would fail as well.
  EXPECT_EQ(*current, subject_->expectedCurrentDirectory());
  // The path that currentDirectory gives must be usable as it stands in the other calls.
  EXPECT_EQ(fs().status(*current)->kind, FileKind::kDirectory);
}

// Runs each test of the suite once per implementation; a further one joins by adding its name and
// factory to the list. The names become part of the test names, where GoogleTest requires them to
// be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Implementations, FileSystemContractTest,
    ::testing::Values(Implementation{"Local", [] { return std::make_unique<LocalSubject>(); }},
                      Implementation{"Memory", [] { return std::make_unique<MemorySubject>(); }}),
    [](const ::testing::TestParamInfo<Implementation>& info) { return info.param.name; });

}  // namespace
}  // namespace tarnwick::platform
