/*
 * Runs readCommandLine over tables of argument lists and compares the fields that matter to each
 * test. The first test covers the choice of the mode, the others the values of --status and --run.
 * A failed EXPECT does not stop the rows after it, and prints the arguments of its own row.
 */
#include "app/command_line_options.h"

#include <gtest/gtest.h>

namespace tarnwick::app {
namespace {

using Mode = CommandLineOptions::Mode;

TEST(ReadCommandLine, TheFirstOptionDecidesAndEverythingElseIsIgnored) {
  struct Case {
    std::vector<std::string> arguments;
    Mode mode;
    std::string folder;
    // Filled by the two service registration modes alone: "tarnwick" when no name is given.
    std::string serviceName;
  };
  // An empty folder after --service is as much a usage error as none at all. The row with
  // --version first expects an empty folder, which shows that the later --service was not read.
  const Case cases[] = {
      {{}, Mode::kConsole, "", ""},
      {{"anything", "-x", "--unknown"}, Mode::kConsole, "", ""},
      {{"--service", "/srv/jobs"}, Mode::kService, "/srv/jobs", ""},
      {{"first", "--service", "C:\\jobs", "after"}, Mode::kService, "C:\\jobs", ""},
      {{"--service"}, Mode::kUsageError, "", ""},
      {{"--service", ""}, Mode::kUsageError, "", ""},
      {{"--service", "--help"}, Mode::kUsageError, "", ""},  // an option is no folder
      {{"--install-service"}, Mode::kInstallService, "", "tarnwick"},
      {{"--install-service", "nightly"}, Mode::kInstallService, "", "nightly"},
      {{"--uninstall-service", "nightly"}, Mode::kUninstallService, "", "nightly"},
      {{"--help", "--version"}, Mode::kHelp, "", ""},
      {{"--version", "--service", "x"}, Mode::kVersion, "", ""},
      {{"-help", "--Version"}, Mode::kConsole, "", ""},  // options are written exactly
  };
  for (const Case& c : cases) {
    const CommandLineOptions options = readCommandLine(c.arguments);
    std::string shown;
    // The brackets keep an empty argument visible: --service with "" shows as [--service][],
    // without it as [--service].
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(options.mode, c.mode) << shown;
    EXPECT_EQ(options.folder, c.folder) << shown;
    EXPECT_EQ(options.serviceName, c.serviceName) << shown;
  }
}

// --status takes an optional folder and --json wherever it stands; the other options keep their places.
TEST(ReadCommandLine, StatusTakesAnOptionalFolderAndJson) {
  struct Case {
    std::vector<std::string> arguments;
    Mode mode;
    std::string folder;
    bool json;
  };
  // With --json first, the scan passes over it, stops at --status and still finds it by searching
  // the whole list. Alone it leaves json false, since only --status sets the field.
  const Case cases[] = {
      {{"--status"}, Mode::kStatus, "", false},
      {{"--status", "/srv/jobs"}, Mode::kStatus, "/srv/jobs", false},
      {{"--status", "--json"}, Mode::kStatus, "", true},
      {{"--status", "jobs", "--json"}, Mode::kStatus, "jobs", true},
      {{"--json", "--status", "jobs"}, Mode::kStatus, "jobs", true},
      {{"--json"}, Mode::kConsole, "", false},
      {{"--help", "--status"}, Mode::kHelp, "", false},
      {{"--status", "--service", "x"}, Mode::kStatus, "", false},
  };
  for (const Case& c : cases) {
    const CommandLineOptions options = readCommandLine(c.arguments);
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(options.mode, c.mode) << shown;
    EXPECT_EQ(options.folder, c.folder) << shown;
    EXPECT_EQ(options.json, c.json) << shown;
  }
}

// --run takes a task and an optional folder; without a task it is a usage error that says so.
TEST(ReadCommandLine, RunTakesATaskAndAnOptionalFolder) {
  struct Case {
    std::vector<std::string> arguments;
    Mode mode;
    std::string task;
    std::string folder;
  };
  // In the third row --json is not taken as the folder, because a value may not begin with two
  // dashes; in the last, --status is no task for the same reason.
  const Case cases[] = {
      {{"--run", "backup"}, Mode::kRun, "backup", ""},
      {{"--run", "3", "/srv/jobs"}, Mode::kRun, "3", "/srv/jobs"},
      {{"--run", "3", "--json"}, Mode::kRun, "3", ""},
      {{"--run"}, Mode::kUsageError, "", ""},
      {{"--run", "--status"}, Mode::kUsageError, "", ""},
  };
  for (const Case& c : cases) {
    const CommandLineOptions options = readCommandLine(c.arguments);
    std::string shown;
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(options.mode, c.mode) << shown;
    EXPECT_EQ(options.task, c.task) << shown;
    EXPECT_EQ(options.folder, c.folder) << shown;
    // Holds both ways: a message with a usage error, none with another mode. Its wording is not
    // compared.
    EXPECT_EQ(options.usageError.empty(), c.mode != Mode::kUsageError) << shown;
  }
}

}  // namespace
}  // namespace tarnwick::app
