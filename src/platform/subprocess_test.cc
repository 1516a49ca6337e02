// What holds for a run on every platform, checked with this test program itself as the child: it is the
// one program sure to exist on both, and a disabled test in it does what the run asks.

#include "platform/subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "testing/environment_testing.h"
#include "testing/file_system_testing.h"
#include "testing/this_program.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/utf16_windows.h"
#else
#include <fcntl.h>
#include <unistd.h>

extern char** environ;
#endif

namespace tarnwick::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kChildTest = "SubprocessChild.DISABLED_FollowsItsScript";

// Runs this program as a child that follows `script`: steps separated by ';', each one of
//   out=TEXT / err=TEXT   writes TEXT and a line feed to standard output / standard error
//   bytes=N               writes N bytes 'x' to standard output
//   input                 reads standard input to its end and writes "input N" (the bytes read)
//   echo                  writes its whole --gtest_filter argument, as it arrived, and a line feed
//   close                 closes standard output and standard error (nothing is written after it)
//   sleep=MS              waits that long
//   exit=N                ends at once with exit code N
//   cwd                   writes its working directory in UTF-8 and a line feed
//   env=NAME              writes each entry of its environment named NAME whatever the case of its ASCII
//                         letters, as NAME=VALUE in the entry's own spelling and UTF-8, one a line; or
//                         "(no NAME)" and a line feed when there is none
// The script travels in the filter argument after the pattern that selects the child's test.
SubprocessResult runChild(const std::string& script, const ChildSetting& setting = {}) {
  return runSubprocess(testing::thisProgram(), testing::roleArguments("child", kChildTest, script), setting);
}

SubprocessResult runChildWithin(const std::string& script, std::chrono::nanoseconds limit,
                                const ChildSetting& setting = {}) {
  return runSubprocess(testing::thisProgram(), testing::roleArguments("child", kChildTest, script), limit,
                       setting);
}

// A path as UTF-8 text, as the child writes it and a setting takes it, and back.
std::string utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The entries of this process's environment, in its own order.
std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
#ifdef _WIN32
  wchar_t* const block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    entries.push_back(utf8FromWide(entry));
  }
  FreeEnvironmentStringsW(block);
#else
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
#endif
  return entries;
}

// Whether the entry is NAME=... for `name`, whatever the case of the ASCII letters of both.
bool entryIsNamed(std::string_view entry, std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return entry.size() > name.size() && entry[name.size()] == '=' &&
         std::ranges::equal(entry.substr(0, name.size()), name, {}, lower, lower);
}

// The output the child's script wrote: what follows the test framework's own lines (which end in a
// carriage return and line feed on Windows, where the script switches its output to bytes as written).
std::string scriptOutput(const std::string& output) {
  const std::size_t at = output.find("[ RUN      ] " + std::string(kChildTest));
  const std::size_t lineEnd = at == std::string::npos ? std::string::npos : output.find('\n', at);
  return lineEnd == std::string::npos ? "(no child output in: " + output + ")" : output.substr(lineEnd + 1);
}

TEST(SubprocessChild, DISABLED_FollowsItsScript) {
  const std::string filter = GTEST_FLAG_GET(filter);
  const std::size_t colon = filter.find(':');
  if (colon == std::string::npos) GTEST_SKIP() << "run only as a child of the tests below";
#ifdef _WIN32
  // Bytes go out as they are written: no line feed becomes a carriage return and line feed.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::fflush(stdout);
  std::string_view script = std::string_view(filter).substr(colon + 1);
  while (!script.empty()) {
    const std::size_t end = std::min(script.find(';'), script.size());
    const std::string_view step = script.substr(0, end);
    script.remove_prefix(std::min(end + 1, script.size()));
    const std::size_t equals = step.find('=');
    const std::string_view verb = step.substr(0, equals);
    const std::string argument(equals == std::string_view::npos ? "" : step.substr(equals + 1));
    if (verb == "out" || verb == "err") {
      std::FILE* stream = verb == "out" ? stdout : stderr;
      std::fputs((argument + "\n").c_str(), stream);
      std::fflush(stream);
    } else if (verb == "bytes") {
      const std::string bytes(std::stoul(argument), 'x');
      std::fwrite(bytes.data(), 1, bytes.size(), stdout);
      std::fflush(stdout);
    } else if (verb == "input") {
      std::size_t count = 0;
      while (std::fgetc(stdin) != EOF) ++count;
      std::printf("input %zu\n", count);
      std::fflush(stdout);
    } else if (verb == "echo") {
      std::printf("%s\n", filter.c_str());
      std::fflush(stdout);
    } else if (verb == "close") {
      std::fclose(stdout);
      std::fclose(stderr);
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argument)));
    } else if (verb == "exit") {
      std::_Exit(std::stoi(argument));
    } else if (verb == "cwd") {
      std::printf("%s\n", utf8Text(std::filesystem::current_path()).c_str());
      std::fflush(stdout);
    } else if (verb == "env") {
      bool found = false;
      for (const std::string& entry : environmentEntries()) {
        if (!entryIsNamed(entry, argument)) continue;
        std::printf("%s\n", entry.c_str());
        found = true;
      }
      if (!found) std::printf("(no %s)\n", argument.c_str());
      std::fflush(stdout);
    }
  }
}

TEST(RunSubprocess, ReportsOutputAndOutcome) {
  struct Case {
    std::string script;
    std::string output;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"out=one;err=two;out=three;exit=0", "one\ntwo\nthree\n", std::nullopt},
      {"exit=1", "", "exit status 1"},
      {"out=partial;exit=255", "partial\n", "exit status 255"},
      {"input;exit=0", "input 0\n", std::nullopt},  // standard input is the null device: at its end at once
#ifdef _WIN32
      // Windows keeps the whole 32-bit code, shown signed: 0xC000013A is -1073741510.
      {"exit=-1073741510", "", "exit status -1073741510"},
#else
      // POSIX keeps the code's low eight bits.
      {"exit=-1073741510", "", "exit status 58"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const SubprocessResult result = runChild(c.script);
    EXPECT_EQ(scriptOutput(result.output), c.output);
    EXPECT_EQ(result.error.transform([](const Error& e) { return e.text; }), c.error);
  }
}

// While it lives, this process's own standard input is a pipe that holds a few bytes and whose write end
// stays open: a child that inherited it would read the bytes and then wait for more. The write end is closed
// after `bound`, so such a child ends, showing what it read, instead of hanging the test.
class HeldStandardInput {
 public:
  explicit HeldStandardInput(std::chrono::milliseconds bound) {
    constexpr std::string_view kHeld = "held\n";
#ifdef _WIN32
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd_, &inheritable, 0));
    SetHandleInformation(writeEnd_, HANDLE_FLAG_INHERIT, 0);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(writeEnd_, kHeld.data(), static_cast<DWORD>(kHeld.size()), &written, nullptr));
    saved_ = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, readEnd);
#else
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    writeEnd_ = ends[1];
    EXPECT_EQ(write(writeEnd_, kHeld.data(), kHeld.size()), static_cast<ssize_t>(kHeld.size()));
    saved_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    dup2(ends[0], STDIN_FILENO);  // without close-on-exec, as a standard input is
    close(ends[0]);
#endif
    closer_ = std::thread([this, bound, done = done_.get_future()] {
      done.wait_for(bound);
      closeWriteEnd();
    });
  }
  ~HeldStandardInput() {
    done_.set_value();
    closer_.join();
#ifdef _WIN32
    CloseHandle(GetStdHandle(STD_INPUT_HANDLE));
    SetStdHandle(STD_INPUT_HANDLE, saved_);
#else
    dup2(saved_, STDIN_FILENO);
    close(saved_);
#endif
  }
  HeldStandardInput(const HeldStandardInput&) = delete;
  HeldStandardInput& operator=(const HeldStandardInput&) = delete;

 private:
  void closeWriteEnd() {
#ifdef _WIN32
    CloseHandle(writeEnd_);
#else
    close(writeEnd_);
#endif
  }

#ifdef _WIN32
  HANDLE writeEnd_ = nullptr;
  HANDLE saved_ = nullptr;
#else
  int writeEnd_ = -1;
  int saved_ = -1;
#endif
  std::promise<void> done_;
  std::thread closer_;
};

TEST(RunSubprocess, StandardInputIsTheNullDeviceWhateverThisProcessHolds) {
  // The child reads nothing and sees the end at once, not the bytes this process's input holds.
  const HeldStandardInput held(5s);
  const SubprocessResult result = runChild("input;exit=0");
  EXPECT_EQ(scriptOutput(result.output), "input 0\n");
  EXPECT_FALSE(result.error);
}

TEST(RunSubprocess, PassesArgumentsUnchanged) {
  // Quotation marks, backslashes (also before a quotation mark and at the end), spaces and the shell's
  // special characters all arrive as they were given.
  const std::string script = R"(echo;exit=0;tail a "b" \c \"d\" <&>|% \\)";
  const SubprocessResult result = runChild(script);
  EXPECT_EQ(scriptOutput(result.output), std::string(kChildTest) + ":" + script + "\n");
  EXPECT_FALSE(result.error);
}

TEST(RunSubprocess, StartFailureNamesTheFileAndTheSystemMessage) {
  const testing::ScratchDirectory scratch("subprocess-test");
  const std::string noFormat = scratch / "no-format";
  std::ofstream(noFormat, std::ios::binary) << "echo hi\n";
  std::filesystem::permissions(noFormat, std::filesystem::perms::owner_all);
  const std::string missing = scratch / "missing";
#ifdef _WIN32
  const std::string notAProgram = systemMessage(ERROR_BAD_EXE_FORMAT);
  const std::string notFound = systemMessage(ERROR_FILE_NOT_FOUND);
#else
  const std::string notAProgram = "Exec format error";
  const std::string notFound = "No such file or directory";
#endif
  const SubprocessResult unstartable = runSubprocess(noFormat, {"no-format"});
  ASSERT_TRUE(unstartable.error);
  EXPECT_EQ(unstartable.error->text, "fork/exec " + noFormat + ": " + notAProgram);
  EXPECT_EQ(unstartable.output, "");
  const SubprocessResult absent = runSubprocess(missing, {"missing"});
  ASSERT_TRUE(absent.error);
  EXPECT_EQ(absent.error->text, "fork/exec " + missing + ": " + notFound);
}

// How a run ended, as a number: the exit code of a program that ran, on POSIX 128 plus the signal that ended
// it, and nothing for a program that never started.
TEST(RunSubprocess, TellsTheExitStatusOfAProgramThatRan) {
  EXPECT_EQ(runChild("exit=0").exitStatus, 0);
  EXPECT_EQ(runChild("out=x;exit=3").exitStatus, 3);
  EXPECT_EQ(runChildWithin("exit=4", 30s).exitStatus, 4);
  const testing::ScratchDirectory scratch("subprocess-test");
  const std::string missing = scratch / "missing";
  EXPECT_EQ(runSubprocess(missing, {"missing"}).exitStatus, std::nullopt);
  EXPECT_EQ(runSubprocess(testing::thisProgram(), {"child"}, {scratch / "no-folder", {}}).exitStatus,
            std::nullopt);
#ifndef _WIN32
  EXPECT_EQ(runSubprocess("/bin/sh", {"sh", "-c", "kill -KILL $$"}).exitStatus, 128 + SIGKILL);
#endif
}

// An observer is given the output while the child still runs, piece by piece, with or without a limit; the
// pieces make up the output.
TEST(RunSubprocess, AnObserverSeesTheOutputAsItArrives) {
  for (const bool timed : {false, true}) {
    SCOPED_TRACE(timed ? "with a limit" : "without a limit");
    std::string seen;
    std::optional<Clock::time_point> earlySeen;
    ChildSetting setting;
    setting.outputObserver = [&](std::string_view piece) {
      seen += piece;
      if (!earlySeen && seen.find("early") != std::string::npos) earlySeen = Clock::now();
    };
    const std::string script = "out=early;sleep=1500;out=late;exit=0";
    const SubprocessResult result = timed ? runChildWithin(script, 30s, setting) : runChild(script, setting);
    const auto ended = Clock::now();
    EXPECT_EQ(scriptOutput(result.output), "early\nlate\n");
    EXPECT_EQ(seen, result.output);
    ASSERT_TRUE(earlySeen);
    EXPECT_GE(ended - *earlySeen, 1s);
  }
}

TEST(RunSubprocess, ChildHoldsNoOtherRunsPipe) {
  // A run whose pipe is open while another run starts its child: if that child inherited the pipe, the
  // first run would last as long as the other child, not as long as its own.
  const auto start = Clock::now();
  auto quick = std::async(std::launch::async, [] {
    const SubprocessResult result = runChild("sleep=500;out=quick;exit=0");
    return std::pair(Clock::now(), scriptOutput(result.output));
  });
  std::this_thread::sleep_for(200ms);
  const SubprocessResult slow = runChild("sleep=3000;exit=0");
  const auto [quickEnd, quickOutput] = quick.get();
  EXPECT_EQ(quickOutput, "quick\n");
  EXPECT_LT(quickEnd - start, 2500ms);
  EXPECT_FALSE(slow.error);
}

TEST(RunSubprocess, KeepsLargeOutputWhole) {
  const SubprocessResult result = runChild("bytes=5000000;out=end;exit=0");
  const std::string output = scriptOutput(result.output);
  ASSERT_EQ(output.size(), 5000004u);
  EXPECT_EQ(output.substr(4999990), std::string(10, 'x') + "end\n");
}

// Under a time limit a run that ends in time is an ordinary run, large output and all; one past its limit is
// ended at the limit, keeps what it wrote and says it timed out.
TEST(RunSubprocess, ATimeLimitEndsARunPastItAndKeepsItsOutput) {
  const SubprocessResult quick = runChildWithin("out=done;exit=3", 30s);
  EXPECT_FALSE(quick.timedOut);
  EXPECT_EQ(scriptOutput(quick.output), "done\n");
  EXPECT_EQ(quick.error, Error{"exit status 3"});
  const SubprocessResult large = runChildWithin("bytes=5000000;out=end;exit=0", 60s);
  EXPECT_FALSE(large.timedOut);
  EXPECT_EQ(scriptOutput(large.output).size(), 5000004u);

  // Past the limit whether it still writes or has closed its output and only goes on running.
  for (const char* script :
       {"out=before;sleep=30000;out=after;exit=0", "out=before;close;sleep=30000;exit=0"}) {
    SCOPED_TRACE(script);
    const auto start = Clock::now();
    const SubprocessResult slow = runChildWithin(script, 1s);
    const auto took = Clock::now() - start;
    EXPECT_TRUE(slow.timedOut);
    EXPECT_EQ(scriptOutput(slow.output), "before\n");
    EXPECT_TRUE(slow.error.has_value());
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 5s);
  }
}

// The working directory of a setting is where the child starts, with or without a limit; the program's own
// path, even a relative one, is found from this process's directory.
TEST(RunSubprocess, StartsTheChildInTheDirectoryOfItsSetting) {
  const testing::ScratchDirectory scratch("subprocess-test");
  const std::filesystem::path directory = scratch.path() / pathFromUtf8("w\u00f6rk dir");
  std::filesystem::create_directory(directory);
  const ChildSetting setting{utf8Text(directory), {}};
  const auto expectStartedInDirectory = [&](const SubprocessResult& result) {
    EXPECT_FALSE(result.error) << result.output;
    std::string printed = scriptOutput(result.output);
    ASSERT_TRUE(printed.ends_with('\n')) << printed;
    printed.pop_back();
    std::error_code error;
    EXPECT_TRUE(std::filesystem::equivalent(pathFromUtf8(printed), directory, error)) << printed;
  };
  {
    SCOPED_TRACE("without a time limit");
    expectStartedInDirectory(runChild("cwd;exit=0", setting));
  }
  {
    SCOPED_TRACE("with a time limit");
    expectStartedInDirectory(runChildWithin("cwd;exit=0", 30s, setting));
  }
  const std::filesystem::path relativeProgram =
      std::filesystem::path(testing::thisProgram()).lexically_relative(std::filesystem::current_path());
  if (!relativeProgram.empty()) {  // empty when this program lies on another drive
    SCOPED_TRACE("a relative program path: " + utf8Text(relativeProgram));
    expectStartedInDirectory(runSubprocess(
        utf8Text(relativeProgram), testing::roleArguments("child", kChildTest, "cwd;exit=0"), setting));
  }
}

// A working directory that is missing or no directory is named in the error, and nothing is started.
TEST(RunSubprocess, AWorkingDirectoryThatIsNoDirectoryStartsNothing) {
  const testing::ScratchDirectory scratch("subprocess-test");
  scratch.write("plain", "not a directory\n");
  struct Case {
    std::string directory;
    int error;
  };
#ifdef _WIN32
  const Case cases[] = {
      {scratch / "missing", ERROR_FILE_NOT_FOUND},
      {scratch / "missing/below", ERROR_PATH_NOT_FOUND},
      {scratch / "plain", ERROR_DIRECTORY},
  };
#else
  const Case cases[] = {
      {scratch / "missing", ENOENT},
      {scratch / "missing/below", ENOENT},
      {scratch / "plain", ENOTDIR},
      {scratch / "plain/below", ENOTDIR},
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    const ChildSetting setting{c.directory, {}};
    const Error expected = systemError("chdir", {c.directory}, c.error);
    for (const SubprocessResult& result :
         {runChild("out=started;exit=0", setting), runChildWithin("out=started;exit=0", 30s, setting)}) {
      EXPECT_EQ(result.error, expected);
      EXPECT_EQ(result.output, "");
      EXPECT_FALSE(result.timedOut);
    }
  }
}

// The child finds this process's environment with the changes of its setting on top, while this process's
// own stays as it was.
TEST(RunSubprocess, SetsTheEnvironmentChangesOnTopOfItsOwn) {
  const testing::ScopedEnvironmentVariable kept("TARNWICK_TEST_KEPT", "kept");
  const testing::ScopedEnvironmentVariable overridden("TARNWICK_TEST_OVERRIDDEN", "old");
  const testing::ScopedEnvironmentVariable added("TARNWICK_TEST_ADDED", std::nullopt);
#ifdef _WIN32
  const std::string extendedPath = "C:\\tarnwick test;" + environmentVariable("PATH").value_or("");
#else
  const std::string extendedPath = "/tarnwick test:" + environmentVariable("PATH").value_or("");
#endif
  const ChildSetting setting{"",
                             {{"TARNWICK_TEST_OVERRIDDEN", "new"},
                              {"TARNWICK_TEST_ADDED", "gr\u00fc\u00dfe = \"x\""},
                              {"PATH", extendedPath}}};
  const std::string script =
      "env=TARNWICK_TEST_KEPT;env=TARNWICK_TEST_OVERRIDDEN;env=TARNWICK_TEST_ADDED;env=PATH;exit=0";
  const std::string expected =
      "TARNWICK_TEST_KEPT=kept\nTARNWICK_TEST_OVERRIDDEN=new\n"
      "TARNWICK_TEST_ADDED=gr\u00fc\u00dfe = \"x\"\nPATH=" +
      extendedPath + "\n";
  for (const SubprocessResult& result : {runChild(script, setting), runChildWithin(script, 30s, setting)}) {
    EXPECT_EQ(scriptOutput(result.output), expected);
    EXPECT_FALSE(result.error);
  }
  EXPECT_EQ(environmentVariable("TARNWICK_TEST_OVERRIDDEN"), "old");
  EXPECT_EQ(environmentVariable("TARNWICK_TEST_ADDED"), std::nullopt);
  EXPECT_EQ(scriptOutput(runChild("env=TARNWICK_TEST_ADDED;exit=0").output), "(no TARNWICK_TEST_ADDED)\n");
}

// A change names the variable it replaces whatever the case on Windows, as the system does; POSIX names
// differing in case are different variables.
TEST(RunSubprocess, AChangeInAnotherCaseReplacesTheVariableOnlyOnWindows) {
  const testing::ScopedEnvironmentVariable mixed("TarnwickTestCase", "old");
  const std::string path = environmentVariable("PATH").value_or("");
  const ChildSetting setting{"", {{"TARNWICKTESTCASE", "new"}, {"path", "first;" + path}}};
  const SubprocessResult result = runChild("env=TarnwickTestCase;env=PATH;exit=0", setting);
#ifdef _WIN32
  EXPECT_EQ(scriptOutput(result.output), "TARNWICKTESTCASE=new\npath=first;" + path + "\n");
#else
  EXPECT_EQ(scriptOutput(result.output),
            "TarnwickTestCase=old\nTARNWICKTESTCASE=new\nPATH=" + path + "\npath=first;" + path + "\n");
#endif
  EXPECT_FALSE(result.error);
}

TEST(IsProgramFile, AcceptsNoDirectoryNorMissingFile) {
  const testing::ScratchDirectory scratch("subprocess-test");
  std::filesystem::create_directory(scratch / "folder");
  EXPECT_TRUE(isProgramFile(testing::thisProgram()));
  EXPECT_FALSE(isProgramFile(scratch / "folder"));
  EXPECT_FALSE(isProgramFile(scratch / "missing"));
}

}  // namespace
}  // namespace tarnwick::platform
