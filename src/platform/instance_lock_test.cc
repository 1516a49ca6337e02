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

}  // namespace
}  // namespace tarnwick::platform
