// What a run must do on POSIX systems alone: signals, the signal state a child starts with, descriptors,
// execute bits, and jobs a shell leaves behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/subprocess.h"
#include "testing/file_system_testing.h"

namespace tarnwick::platform {
namespace {

using Clock = std::chrono::steady_clock;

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
