/*
 * Checks how environment entries are named and how changes are merged into them. The merging tests
 * run tables of cases: each row goes through environmentWithChanges and the whole resulting list
 * is compared, so the order of the entries counts as well as their values. The caller supplies
 * both the string type and the name comparison, so the same function is tried with an exact
 * comparison, with one that ignores case, and on wide strings.
 */
#include "platform/child_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::platform {
namespace {

using Entries = std::vector<std::string>;
using Changes = std::vector<std::pair<std::string, std::string>>;

// Names equal letter for letter, or whatever the case of their ASCII letters, as Windows compares them.
const auto kExactName = std::equal_to<std::string_view>();
const auto kNameIgnoringCase = [](std::string_view left, std::string_view right) {
  // Only A to Z are folded and other bytes compare as they are; ranges of unequal length never
  // match, so a name does not match a longer one it begins.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(left, right, {}, lower, lower);
};

TEST(EnvironmentEntryName, RunsToTheFirstEqualsSignAfterTheFirstCharacter) {
  // The search for the equals sign starts at index 1, so "=C:=C:\dir" passes over its leading
  // sign, stops at index 3 and gives "=C:". Where none is found, the whole entry is the name, and
  // the empty entry gives an empty name.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"PATH=/bin", "PATH"},        {"OPTS=a=b", "OPTS"}, {"EMPTY=", "EMPTY"},
      {"=C:=C:\\dir", "=C:"},       {"NONE", "NONE"},     {"", ""},
      {"=ExitCode=0", "=ExitCode"},
  };
  for (const auto& [entry, name] : cases) EXPECT_EQ(environmentEntryName(entry), name) << entry;
}

struct ChangeCase {
  // Printed when the row fails, to tell which one it was.
  const char* what;
  Entries entries;
  Changes changes;
  Entries expected;
};

TEST(EnvironmentWithChanges, SetsEachChangeOnTopInOrder) {
  // Each change works on the list the one before it left. With X set to 1 and then to 2, the first
  // appends X=1 after A=1, and the second finds that entry and overwrites it, so X appears once.
  const ChangeCase cases[] = {
      {"an existing name takes the new value in its place",
       {"A=1", "PATH=/bin", "B=2"},
       {{"PATH", "/opt/bin:/bin"}},
       {"A=1", "PATH=/opt/bin:/bin", "B=2"}},
      {"a new name is added at the end", {"A=1"}, {{"NEW", "v"}}, {"A=1", "NEW=v"}},
      {"several changes, old and new names mixed",
       {"A=1", "B=2"},
       {{"B", "3"}, {"C", "4"}, {"A", "5"}},
       {"A=5", "B=3", "C=4"}},
      {"the later of two changes to a name wins", {"A=1"}, {{"A", "x"}, {"A", "y"}}, {"A=y"}},
      {"a new name changed twice is added once", {"A=1"}, {{"X", "1"}, {"X", "2"}}, {"A=1", "X=2"}},
      {"an empty value stays set", {"A=1"}, {{"A", ""}}, {"A="}},
      {"values may hold an equals sign", {"OPTS=a=b", "O=1"}, {{"OPTS", "c=d"}}, {"OPTS=c=d", "O=1"}},
      {"names differing in case are distinct", {"Path=C:\\w"}, {{"PATH", "x"}}, {"Path=C:\\w", "PATH=x"}},
      {"a name held twice keeps only its first place", {"A=1", "B=2", "A=3"}, {{"A", "4"}}, {"A=4", "B=2"}},
      {"no changes leave everything as it was", {"B=2", "A=1"}, {}, {"B=2", "A=1"}},
  };
  for (const ChangeCase& c : cases) {
    EXPECT_EQ(environmentWithChanges(c.entries, c.changes, kExactName), c.expected) << c.what;
  }
}

TEST(EnvironmentWithChanges, MatchesNamesWhateverTheirCaseWhenAsked) {
  // Setting path to c over Path=a, X=1, PATH=b overwrites the first match in place and then
  // removes PATH=b, which matches too; X=1 moves up to second place.
  const ChangeCase cases[] = {
      {"a name in another case is replaced, spelt as the change spells it",
       {"A=1", "Path=C:\\w", "B=2"},
       {{"PATH", "C:\\x;C:\\w"}},
       {"A=1", "PATH=C:\\x;C:\\w", "B=2"}},
      {"every spelling of the name becomes the one value",
       {"Path=a", "X=1", "PATH=b"},
       {{"path", "c"}},
       {"path=c", "X=1"}},
      {"the later of two spellings wins", {"A=1"}, {{"tmp", "x"}, {"TMP", "y"}}, {"A=1", "TMP=y"}},
      // A drive's folder entry is named "=C:": neither a change named "C:" nor any other reaches it.
      {"entries beginning with an equals sign are left alone",
       {"=C:=C:\\dir", "=ExitCode=00000000", "A=1"},
       {{"C:", "x"}, {"ExitCode", "1"}},
       {"=C:=C:\\dir", "=ExitCode=00000000", "A=1", "C:=x", "ExitCode=1"}},
  };
  for (const ChangeCase& c : cases) {
    EXPECT_EQ(environmentWithChanges(c.entries, c.changes, kNameIgnoringCase), c.expected) << c.what;
  }
}

TEST(EnvironmentWithChanges, WorksOnWideEntriesAlike) {
  const std::vector<std::wstring> entries = {L"=D:=D:\\", L"Path=a", L"TEMP=t"};
  // Path is replaced where it stands, NEU is appended, and the drive entry, named "=D:", matches
  // neither.
  const std::vector<std::pair<std::wstring, std::wstring>> changes = {{L"Path", L"b;a"}, {L"NEU", L"\u00e9"}};
  EXPECT_EQ(environmentWithChanges(entries, changes, std::equal_to<std::wstring_view>()),
            (std::vector<std::wstring>{L"=D:=D:\\", L"Path=b;a", L"TEMP=t", L"NEU=\u00e9"}));
}

}  // namespace
}  // namespace tarnwick::platform
