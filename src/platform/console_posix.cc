/*
 * Reads and writes the standard descriptors directly with system calls, going on after interrupted
 * calls and short writes.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace tarnwick::platform {
namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      // A signal arrived before anything was written, so the same bytes are tried again; other
      // errors drop the rest of the text.
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

void writeStandardOutput(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void writeStandardError(std::string_view text) { writeAll(STDERR_FILENO, text); }

void writeChildOutput(std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); }

std::optional<std::size_t> standardOutputColumns() {
  winsize size{};
  // A terminal may report 0 columns when its size was never set, which counts as unknown.
  if (::isatty(STDOUT_FILENO) == 0 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return size.ws_col;
}

void waitForInputLine() {
  char buffer[512];
  for (;;) {
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // 0 is the end of the input, a negative count a failed read.
    if (count <= 0) return;
    for (ssize_t i = 0; i < count; ++i) {
      // Whatever follows the newline in this block is dropped with the buffer.
      if (buffer[i] == '\n') return;
    }
  }
}

}  // namespace tarnwick::platform
