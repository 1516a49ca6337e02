// What a run must do on POSIX systems alone: signals, the signal state a child starts with, descriptors,
// execute bits, jobs a shell leaves behind, and working directories reached through links.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/subprocess.h"
#include "testing/file_system_testing.h"
#include "testing/process_group_testing.h"

namespace tarnwick::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

SubprocessResult runShell(const std::string& script) {
  return runSubprocess("/bin/sh", {"sh", "-c", script});
}

struct OutcomeCase {
  std::string script;
  std::string output;
  std::optional<std::string> error;
};

TEST(RunSubprocessPosix, ReportsSignalsByNameAndOutputByteForByte) {
  const OutcomeCase cases[] = {
      {"printf 'a\\000b\\r\\n'", std::string("a\0b\r\n", 5), std::nullopt},
      {"kill -s KILL $$", "", "signal: killed"},
      {"kill -s TERM $$", "", "signal: terminated"},
      {"kill -s INT $$", "", "signal: interrupt"},
      {"kill -s HUP $$", "", "signal: hangup"},
      {"kill -s SEGV $$", "", "signal: segmentation fault"},
      {"kill -s ABRT $$", "", "signal: aborted"},
  };
  for (const OutcomeCase& c : cases) {
    const SubprocessResult result = runShell(c.script);
    EXPECT_EQ(result.output, c.output) << c.script;
    EXPECT_EQ(result.error.transform([](const Error& e) { return e.text; }), c.error) << c.script;
  }
}

TEST(RunSubprocessPosix, PassesArgumentsUnchangedAndTheNameAsArgumentZero) {
  const SubprocessResult result = runSubprocess(
      "/bin/sh", {"shell-name", "-c", "head -n 1 /proc/$$/cmdline | tr '\\000' '|'", "a \"b\" \\c <&>"});
  EXPECT_EQ(result.output, "shell-name|-c|head -n 1 /proc/$$/cmdline | tr '\\000' '|'|a \"b\" \\c <&>|");
}

TEST(RunSubprocessPosix, ChildGetsDefaultSigpipeAndAnEmptySignalMask) {
  // This process ignores SIGPIPE and the calling thread blocks SIGTERM; neither may reach the child.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  sigset_t blocked, oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);

  // With SIGPIPE ignored, `yes` would complain about a broken pipe on its standard error.
  const SubprocessResult pipeline = runShell("yes | head -n 1");
  const SubprocessResult selfKill = runShell("kill -s TERM $$; echo survived");

  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(pipeline.output, "y\n");
  EXPECT_FALSE(pipeline.error);
  ASSERT_TRUE(selfKill.error);
  EXPECT_EQ(selfKill.error->text, "signal: terminated");
}

TEST(RunSubprocessPosix, WaitsForEveryHolderOfThePipe) {
  const auto start = Clock::now();
  const SubprocessResult result = runShell("(sleep 0.3; echo late) & echo early");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(result.output, "early\nlate\n");
}

// The descriptors a child of this process would inherit besides its standard three, listed as `ls` lists
// them: one a line, sorted as text.
std::string inheritableDescriptors() {
  std::vector<std::string> names = {"0", "1", "2"};
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const std::string name = entry.path().filename().string();
    const int fd = std::stoi(name);
    const int flags = fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string listed;
  for (const std::string& name : names) listed += name + "\n";
  return listed;
}

TEST(RunSubprocessPosix, ChildInheritsNoOtherRunsPipe) {
  // While one run is in progress its pipe is open in this process; a second run's child must not inherit
  // it, or each run would wait for the other's command.
  auto slow = std::async(std::launch::async, [] { return runShell("sleep 0.5").error; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string expected = inheritableDescriptors();
  const SubprocessResult listing = runShell("LC_ALL=C ls /proc/$$/fd");
  EXPECT_EQ(listing.output, expected);
  EXPECT_FALSE(slow.get());
}

// Commands that try every way out of their time limit. Each script starts by writing its shell's number,
// which is also its group's; the run must report within its limit + 3.5 s, and leave nothing of the group.
struct LimitCase {
  std::string name;
  std::string script;
  std::chrono::nanoseconds limit;
  bool timesOut;
  std::chrono::milliseconds atLeast, under;  // how long the run takes
  std::string outputHas;
};

TEST(RunSubprocessPosix, ATimeLimitHoldsWhateverTheCommandDoes) {
  const LimitCase cases[] = {
      {"ignores SIGTERM, output redirected", "exec >/dev/null 2>&1; trap '' TERM; sleep 25", 1s, true, 2900ms,
       4500ms, ""},
      {"a child ignores SIGTERM and holds the output", "(trap '' TERM; exec sleep 25) & wait", 1s, true,
       2900ms, 4500ms, ""},
      {"a child ignores SIGTERM, its output redirected, the shell ends",
       "(trap '' TERM; exec sleep 25 >/dev/null 2>&1) & wait", 1s, true, 2900ms, 4500ms, ""},
      {"floods its output", "while :; do echo flood; done", 1s, true, 1000ms, 2500ms, "flood\nflood\n"},
      {"ends just before its limit", "sleep 1.2; echo done", 2s, false, 1200ms, 2000ms, "done\n"},
      // The grace between SIGTERM and SIGKILL is real, and a group gone early ends the wait early.
      {"cleans up within half a second of SIGTERM",
       "trap 'sleep 0.5; echo cleaned; exit 0' TERM; sleep 25 & wait", 1s, true, 1500ms, 2500ms, "cleaned\n"},
      // The limit counts from the start, never from the end of the output.
      {"closes its output after two seconds", "sleep 2; exec >/dev/null 2>&1; sleep 25", 3s, true, 3000ms,
       4000ms, ""},
      // Deadlines beyond the steady clock's range are no deadline, never one in the past.
      {"the longest limit", "sleep 0.2; echo done", std::chrono::seconds{9223372036}, false, 200ms, 2000ms,
       "done\n"},
      {"a hundred thousand hours", "sleep 0.2; echo done", std::chrono::hours{100000}, false, 200ms, 2000ms,
       "done\n"},
  };
  struct Outcome {
    SubprocessResult result;
    Clock::duration took;
  };
  std::vector<std::future<Outcome>> outcomes;
  for (const LimitCase& c : cases) {
    outcomes.push_back(std::async(std::launch::async, [&c] {
      const auto start = Clock::now();
      SubprocessResult result = runSubprocess("/bin/bash", {"bash", "-c", "echo $$; " + c.script}, c.limit);
      return Outcome{std::move(result), Clock::now() - start};
    }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const LimitCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const Outcome outcome = outcomes[i].get();
    EXPECT_EQ(outcome.result.timedOut, c.timesOut);
    EXPECT_GE(outcome.took, c.atLeast);
    EXPECT_LT(outcome.took, c.under);
    const std::string& output = outcome.result.output;
    EXPECT_NE(output.find(c.outputHas), std::string::npos) << output.substr(0, 200);
    const pid_t group = static_cast<pid_t>(std::stol(output));
    EXPECT_EQ(testing::liveGroupMembers(group), std::vector<std::string>{});
    if (!c.timesOut) {
      EXPECT_FALSE(outcome.result.error);
    }
  }
}

// The run reports only once nothing of its group is alive, even when what is left closed its output long
// before and takes a while to exit once killed: here a member that ignores SIGTERM and holds a few hundred
// megabytes, which its exit gives back page by page. The group is looked at as soon as the run returns.
TEST(RunSubprocessPosix, AKilledRunReportsOnceItsLastMemberHasExited) {
  const SubprocessResult result = runSubprocess(
      "/bin/bash",
      {"bash", "-c",
       "echo $$; (trap '' TERM; exec dd if=/dev/zero of=/dev/null bs=256M count=1000000 >/dev/null 2>&1) & "
       "wait"},
      1s);
  const std::vector<std::string> left =
      testing::liveGroupMembers(static_cast<pid_t>(std::stol(result.output)));
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(left, std::vector<std::string>{});
}

// A working directory is looked up through links: one to a directory is where the child starts, one to a
// file or to nothing is refused before anything starts.
TEST(RunSubprocessPosix, AWorkingDirectoryIsFoundThroughLinks) {
  const testing::ScratchDirectory scratch("subprocess-test");
  std::filesystem::create_directory(scratch / "folder");
  scratch.write("plain", "");
  std::filesystem::create_directory_symlink(scratch / "folder", scratch / "to-folder");
  std::filesystem::create_symlink(scratch / "plain", scratch / "to-plain");
  std::filesystem::create_symlink(scratch / "missing", scratch / "to-nothing");

  const SubprocessResult started =
      runSubprocess("/bin/sh", {"sh", "-c", "pwd -P"}, {scratch / "to-folder", {}});
  EXPECT_EQ(started.output, std::filesystem::canonical(scratch / "folder").string() + "\n");
  EXPECT_FALSE(started.error);
  for (const auto& [link, error] :
       {std::pair(scratch / "to-plain", ENOTDIR), std::pair(scratch / "to-nothing", ENOENT)}) {
    const SubprocessResult refused = runSubprocess("/bin/sh", {"sh", "-c", "echo started"}, {link, {}});
    EXPECT_EQ(refused.error, systemError("chdir", {link}, error));
    EXPECT_EQ(refused.output, "");
  }
}

TEST(IsProgramFilePosix, AcceptsOnlyRegularFilesWithAnExecuteBit) {
  using std::filesystem::perms;
  const testing::ScratchDirectory scratch("subprocess-test");
  const auto file = [&](const std::string& name, perms permissions) {
    std::ofstream(scratch / name, std::ios::binary) << "";
    std::filesystem::permissions(scratch / name, permissions);
    return scratch / name;
  };
  const std::string executable = file("run", perms::owner_read | perms::others_exec);
  const std::string plain = file("plain", perms::owner_read | perms::owner_write);
  std::filesystem::create_symlink(executable, scratch / "link");
  EXPECT_TRUE(isProgramFile(executable));
  EXPECT_TRUE(isProgramFile(scratch / "link"));
  EXPECT_FALSE(isProgramFile(plain));
}

}  // namespace
}  // namespace tarnwick::platform
