#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/file_system_testing.h"

namespace tarnwick::platform {
namespace {

using testing::ScratchDirectory;

// Two opens of the file conflict even within one process, as those of two processes do: the second finds
// the first's process id in the file; once the first is closed, the file (still there) is taken again.
TEST(LockInstanceFile, IsTakenByOneOpenAtATime) {
  const ScratchDirectory folder;
  const std::string path = folder / kInstanceLockFile;
  auto first = lockInstanceFile(path);
  ASSERT_TRUE(first.has_value()) << std::get<Error>(first.error()).text;
  const std::string content = folder.read(kInstanceLockFile);
  const std::size_t lineEnd = content.find('\n');
  ASSERT_NE(lineEnd, std::string::npos) << content;
  EXPECT_TRUE(content.substr(lineEnd).starts_with("\nstarted ")) << content;
  EXPECT_TRUE(content.ends_with(" +0000\n")) << content;

  const auto second = lockInstanceFile(path);
  ASSERT_FALSE(second.has_value());
  const auto* another = std::get_if<HeldByAnother>(&second.error());
  ASSERT_NE(another, nullptr) << std::get<Error>(second.error()).text;
  ASSERT_TRUE(another->processId.has_value());
  EXPECT_EQ(std::to_string(*another->processId), content.substr(0, lineEnd));
  EXPECT_EQ(folder.read(kInstanceLockFile), content) << "the refused open changes nothing";

  first->reset();
  EXPECT_TRUE(lockInstanceFile(path).has_value());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(LockInstanceFile, NamesThePathWhenTheSystemRefuses) {
  const ScratchDirectory folder;
  const std::string path = folder / "missing/tarnwick.lock";
  const auto taken = lockInstanceFile(path);
  ASSERT_FALSE(taken.has_value());
  const auto* error = std::get_if<Error>(&taken.error());
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text.starts_with("open " + path + ": ")) << error->text;
}

// The holder writes its line just after it took the lock: a reader waits for the whole first line, and
// gives up after a while.
TEST(LockHolderReadWith, WaitsForTheWholeFirstLine) {
  struct Case {
    std::vector<std::string> reads;  // the last one repeats
    std::optional<std::uint64_t> holder;
  };
  const Case cases[] = {
      {{"4242\nstarted 2025-01-01 00:00:00 +0000\n"}, 4242},
      {{"", "", "17\nstarted"}, 17},
      {{"42", "4242\n"}, 4242},  // a line written in part is no process id
      {{""}, std::nullopt},
      {{"4x\n"}, std::nullopt},
      {{"\n"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::size_t next = 0;
    const HeldByAnother held =
        lockHolderReadWith([&] { return c.reads[std::min(next++, c.reads.size() - 1)]; });
    EXPECT_EQ(held.processId, c.holder) << c.reads.back();
  }
}

// The holder is found without taking the lock or making the file: nobody without a file, this process while
// it holds the lock, nobody when the file names a process that does not run.
TEST(InstanceLockHolder, IsFoundWithoutTakingTheLock) {
  const ScratchDirectory folder;
  const std::string path = folder / kInstanceLockFile;
  const auto none = instanceLockHolder(path);
  ASSERT_TRUE(none.has_value()) << none.error().text;
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(std::filesystem::exists(path)) << "the look made the file";

  auto lock = lockInstanceFile(path);
  ASSERT_TRUE(lock.has_value()) << std::get<Error>(lock.error()).text;
  const std::string content = folder.read(kInstanceLockFile);
  const auto held = instanceLockHolder(path);
  ASSERT_TRUE(held.has_value()) << held.error().text;
  ASSERT_TRUE(held->has_value());
  EXPECT_EQ(std::to_string((*held)->processId.value_or(0)), content.substr(0, content.find('\n')));
  EXPECT_EQ(folder.read(kInstanceLockFile), content) << "the look changes nothing";
  // The look took nothing: the lock is still this process's alone, and taking it again is refused.
  const auto second = lockInstanceFile(path);
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(std::get_if<HeldByAnother>(&second.error()), nullptr);
  lock->reset();

  // No process has this id: Windows takes process ids in steps of four, and POSIX systems go far lower.
  const ScratchDirectory other;
  other.write(kInstanceLockFile, "4294967290\nstarted 2025-01-01 00:00:00 +0000\n");
  const auto gone = instanceLockHolder(other / kInstanceLockFile);
  ASSERT_TRUE(gone.has_value()) << gone.error().text;
  EXPECT_FALSE(gone->has_value());
}

TEST(LockFileStart, ReadsTheStartedLine) {
  using std::chrono::sys_days;
  const sys_days day{std::chrono::year{2025} / 3 / 9};
  struct Case {
    std::string content;
    std::optional<std::chrono::sys_seconds> start;
  };
  const Case cases[] = {
      {"4242\nstarted 2025-03-09 17:05:59 +0000\n",
       day + std::chrono::hours{17} + std::chrono::minutes{5} + std::chrono::seconds{59}},
      {lockFileContent(7, WallTime{day}), day},
      {"4242\n", std::nullopt},
      {"4242\nstarted 2025-03-09 17:05\n", std::nullopt},
      {"4242\nstarted 2025-02-30 00:00:00 +0000\n", std::nullopt},
      {"4242\nstarted 2025-03-09 17:05:59 +0100\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(lockFileStart(c.content), c.start) << c.content;
}

}  // namespace
}  // namespace tarnwick::platform
