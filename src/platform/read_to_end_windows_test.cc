/*
 * Checks the reading loop in two ways: over scripted replies, which can put empty reads and errors
 * at chosen places, and over a real pipe, which shows that the system's replies fit the same
 * rules. The scripted cases compare the bytes, the error and the number of reads made.
 */
#include "platform/read_to_end_windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/owned_handle_windows.h"

namespace tarnwick::platform {
namespace {

// One reply of a read: the bytes it gives, or an error.
struct Reply {
  // A view, not a copy: the cases fill it from string literals, which outlive the test.
  std::string_view bytes;
  DWORD error = ERROR_SUCCESS;
};

constexpr Reply kNothing{""};
constexpr Reply kPipeEnd{"", ERROR_BROKEN_PIPE};

TEST(ReadToEnd, AnEmptyReadEndsAFileButNotAPipe) {
  // A writer on a pipe may write zero bytes, which its reader receives as a read of none.
  const struct {
    const char* what;
    ReadEnd end;
    std::vector<Reply> replies;
    std::string bytes;
    DWORD error;
    // Shows whether the loop stopped in time: the file case that begins with an empty read must
    // stop after 1 of its 5 replies.
    std::size_t readsMade;
  } cases[] = {
      {"pipe: empty writes between data",
       ReadEnd::kPipe,
       {kNothing, {"first "}, kNothing, {"second"}, kPipeEnd},
       "first second",
       ERROR_SUCCESS,
       5},
      {"file: the first empty read is its end",
       ReadEnd::kFile,
       {kNothing, {"first "}, kNothing, {"second"}, kPipeEnd},
       "",
       ERROR_SUCCESS,
       1},
      {"file: data up to the end",
       ReadEnd::kFile,
       {{"first "}, {"second"}, kNothing},
       "first second",
       ERROR_SUCCESS,
       3},
      {"pipe: an error keeps what came before it",
       ReadEnd::kPipe,
       {{"first "}, kNothing, {"", ERROR_ACCESS_DENIED}, {"never read"}},
       "first ",
       ERROR_ACCESS_DENIED,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t readsMade = 0;
    const ReadOperation read = [&](char* buffer, DWORD size, DWORD& count) {
      // at() throws when the loop reads on past the last reply, so a missed end fails the test
      // instead of running on.
      const Reply& reply = c.replies.at(readsMade++);
      EXPECT_LE(reply.bytes.size(), size);
      std::memcpy(buffer, reply.bytes.data(), reply.bytes.size());
      count = static_cast<DWORD>(reply.bytes.size());
      return reply.error;
    };
    // Text that is already there must survive, as the loop appends.
    std::string bytes = "kept ";
    EXPECT_EQ(readToEnd(read, c.end, bytes), c.error);
    EXPECT_EQ(bytes, "kept " + c.bytes);
    EXPECT_EQ(readsMade, c.readsMade);
  }
}

TEST(ReadToEnd, APipeIsReadPastAnEmptyWriteUpToItsEnd) {
  OwnedHandle readEnd;
  OwnedHandle writeEnd;
  ASSERT_TRUE(CreatePipe(readEnd.out(), writeEnd.out(), nullptr, 0));
  DWORD written = 0;
  // The same thread writes everything before it reads, so the parts must fit in the pipe's buffer.
  for (const std::string_view part : {"before ", "", "after"}) {
    ASSERT_TRUE(WriteFile(writeEnd.get(), part.data(), static_cast<DWORD>(part.size()), &written, nullptr));
  }
  // The write end must be closed before the reading starts; while it is open, the read after the
  // last part would wait forever.
  writeEnd.reset();
  std::string bytes;
  EXPECT_EQ(readToEnd(readEnd.get(), bytes), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(bytes, "before after");
}

}  // namespace
}  // namespace tarnwick::platform
