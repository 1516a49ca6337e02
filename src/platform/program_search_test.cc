/*
 * Checks the search rules of both platforms on any machine, since the searches take PATH, PATHEXT
 * and the file check as arguments. FakeFiles stands in for the disk: its predicate accepts a fixed
 * set of paths and records each path it is asked about. The tests are tables of cases, and found()
 * turns a result or an error into one string so that both kinds fit in the same column.
 */
#include "platform/program_search.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnwick::platform {
namespace {

// A file system in which exactly the given paths are program files; it also records what was asked.
class FakeFiles {
 public:
  explicit FakeFiles(std::set<std::string> programs) : programs_(std::move(programs)) {}
  ProgramFilePredicate predicate() {
    // The predicate holds a pointer to this object, so the FakeFiles must outlive it and must not
    // be moved while it is in use.
    return [this](const std::string& path) {
      // Recorded before the lookup, so that rejected candidates show up in asked() as well.
      asked_.push_back(path);
      return programs_.contains(path);
    };
  }
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  std::set<std::string> programs_;
  std::vector<std::string> asked_;
};

// The "error: " prefix keeps a failure from being mistaken for a path that was found.
std::string found(const std::expected<std::string, Error>& result) {
  return result ? *result : "error: " + result.error().text;
}

// In the second case "/opt/tools/" already ends in a slash, so the candidate is "/opt/tools/bash";
// a doubled slash would miss the set and the search would go on to "/bin/bash".
TEST(FindProgramPosix, TakesTheFirstAbsoluteDirectoryHoldingAProgram) {
  const struct {
    std::optional<std::string> path;
    std::string result;
  } cases[] = {
      {"/usr/local/bin:/usr/bin:/bin", "/usr/bin/bash"},
      {"/opt/tools/:/bin", "/opt/tools/bash"},
      {"/bin:/usr/bin", "/bin/bash"},
      // The current directory is never searched, whichever way PATH names it.
      {":/bin", "/bin/bash"},
      {".:/bin", "/bin/bash"},
      {"work:./tools:/bin", "/bin/bash"},
      {"/bin:", "/bin/bash"},
      {"", R"(error: exec: "bash": executable file not found in %PATH%)"},
      {"::.", R"(error: exec: "bash": executable file not found in %PATH%)"},
      {"/sbin", R"(error: exec: "bash": executable file not found in %PATH%)"},
      {std::nullopt, R"(error: exec: "bash": executable file not found in %PATH%)"},
  };
  for (const auto& c : cases) {
    // The relative names are bait: a search that tried the entry "." or "work" would find "./bash"
    // or "work/bash" and give the wrong result.
    FakeFiles files({"/usr/bin/bash", "/bin/bash", "/opt/tools/bash", "./bash", "bash", "work/bash",
                     "./tools/bash", ".//bash"});
    EXPECT_EQ(found(findProgramPosix("bash", c.path, files.predicate())), c.result)
        << c.path.value_or("unset");
    // The result alone would not show a relative candidate that was tried and rejected, so the
    // recorded questions are checked too.
    for (const std::string& asked : files.asked()) EXPECT_EQ(asked.front(), '/') << asked;
  }
}

// "EXE;;.Bat;" covers three rules at once: the missing dot is added, the two empty pieces go, and
// the capitals are lowered. ";;" gives an empty list, unlike "", which gives the defaults.
TEST(WindowsExtensions, LowersSplitsAndDotsPathExt) {
  const struct {
    std::optional<std::string> pathExt;
    std::vector<std::string> extensions;
  } cases[] = {
      {std::nullopt, {".com", ".exe", ".bat", ".cmd"}},
      {"", {".com", ".exe", ".bat", ".cmd"}},
      {".COM;.EXE;.BAT;.CMD;.VBS", {".com", ".exe", ".bat", ".cmd", ".vbs"}},
      {"EXE;;.Bat;", {".exe", ".bat"}},
      {";;", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windowsExtensions(c.pathExt), c.extensions) << c.pathExt.value_or("unset");
}

// Quotes may enclose a whole entry, where they protect the semicolon in C:\a;b, or just a part of
// one, as around Program Files. An empty path still gives one empty entry.
TEST(SplitWindowsPathList, SplitsOutsideQuotesAndDropsTheQuotes) {
  const struct {
    std::string path;
    std::vector<std::string> directories;
  } cases[] = {
      {"", {""}},
      {R"(C:\Windows\system32;C:\Windows)", {R"(C:\Windows\system32)", R"(C:\Windows)"}},
      {R"("C:\a;b";D:\c)", {R"(C:\a;b)", R"(D:\c)"}},
      {R"(C:\x;;"D:\y")", {R"(C:\x)", "", R"(D:\y)"}},
      {R"(C:\"Program Files"\Git;E:\)", {R"(C:\Program Files\Git)", R"(E:\)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitWindowsPathList(c.path), c.directories) << c.path;
}

TEST(FindProgramWindows, TriesEachFullyQualifiedDirectoryWithEachExtension) {
  // The last six names are bait without a full drive or network root. The entry C:tools, for
  // example, would lead to C:tools\cmd.exe if it were not skipped.
  const std::set<std::string> programs = {R"(C:\Windows\system32\cmd.exe)",
                                          R"(D:\tools\cmd.bat)",
                                          R"(\\server\share\cmd.cmd)",
                                          R"(cmd.bat)",
                                          R"(.\cmd.bat)",
                                          R"(tools\cmd.bat)",
                                          R"(C:cmd.exe)",
                                          R"(C:tools\cmd.exe)",
                                          R"(\cmd.exe)"};
  // The order of PATH outranks the order of extensions: with D:\tools first, its cmd.bat wins over
  // the cmd.exe in the later directory. With PATHEXT at ".EXE" the same PATH passes over D:\tools,
  // as cmd.bat is never tried.
  const struct {
    std::string path;
    std::optional<std::string> pathExt;
    std::string result;
  } cases[] = {
      {R"(C:\Windows\system32;D:\tools)", std::nullopt, R"(C:\Windows\system32\cmd.exe)"},
      {R"(D:\tools;C:\Windows\system32)", std::nullopt, R"(D:\tools\cmd.bat)"},
      {R"(D:\tools\;C:\Windows\system32)", ".EXE;.BAT", R"(D:\tools\cmd.bat)"},
      {R"(D:\tools;C:\Windows\system32)", ".EXE", R"(C:\Windows\system32\cmd.exe)"},
      {R"(\\server\share;C:\Windows\system32)", std::nullopt, R"(\\server\share\cmd.cmd)"},
      {R"("C:\Windows\system32")", std::nullopt, R"(C:\Windows\system32\cmd.exe)"},
      // Empty, relative, drive-relative and rooted-without-drive entries are skipped.
      {R"(;.;tools;C:;\;C:\Windows\system32)", std::nullopt, R"(C:\Windows\system32\cmd.exe)"},
      {R"(C:tools;C:\Windows\system32)", std::nullopt, R"(C:\Windows\system32\cmd.exe)"},
      {R"(.;tools)", std::nullopt, R"(error: exec: "cmd": executable file not found in %PATH%)"},
      {R"(D:\tools)", ".exe", R"(error: exec: "cmd": executable file not found in %PATH%)"},
  };
  for (const auto& c : cases) {
    // A new object for each case, so that no recorded questions carry over.
    FakeFiles files(programs);
    EXPECT_EQ(found(findProgramWindows("cmd", c.path, c.pathExt, files.predicate())), c.result) << c.path;
  }
}

TEST(FindProgramWindows, AnUnsetPathFindsNothing) {
  FakeFiles files({R"(C:\Windows\system32\cmd.exe)"});
  EXPECT_EQ(found(findProgramWindows("cmd", std::nullopt, std::nullopt, files.predicate())),
            R"(error: exec: "cmd": executable file not found in %PATH%)");
  // Without a PATH the predicate is not called even once, though the file exists.
  EXPECT_TRUE(files.asked().empty());
}

}  // namespace
}  // namespace tarnwick::platform
