/*
 * Runs one thread that turns notices of change into spaced calls of a write function, and replaces
 * a file by way of a temporary one. Callers only set a flag under the lock and signal. The thread
 * waits for that signal, sleeps out the spacing, clears the flag and writes with the lock
 * released.
 */
#include "status/status_writer.h"

#include <thread>
#include <utility>

#include "platform/process_end.h"

namespace tarnwick::status {

Pacing machinePacing() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::steady_clock::time_point until) { std::this_thread::sleep_until(until); }};
}

StatusWriter::StatusWriter(std::function<void()> write, Pacing pacing)
    : write_(std::move(write)), pacing_(std::move(pacing)) {
  auto thread = platform::startJoinableThread("status", [this] { run(); });
  if (!thread) platform::fatalStop("status: cannot start its writer: " + thread.error().text);
  thread_ = std::move(*thread);
}

StatusWriter::~StatusWriter() {
  {
    platform::MutexLock lock(lock_);
    stopping_ = true;
    signal_.notifyAll();
  }
  thread_.join();
}

void StatusWriter::changed() {
  platform::MutexLock lock(lock_);
  if (pending_) return;
  pending_ = true;
  signal_.notifyAll();
}

void StatusWriter::run() {
  // Empty until the first write, so the first change is written without a wait.
  std::optional<std::chrono::steady_clock::time_point> lastWrite;
  for (;;) {
    {
      platform::MutexLock lock(lock_);
      while (!pending_ && !stopping_) signal_.wait(lock_);
      // A stop counts only when nothing is pending, so a change made before the destructor is
      // still written.
      if (!pending_) return;
    }
    if (lastWrite && pacing_.now() < *lastWrite + kWriteSpacing)
      pacing_.sleepUntil(*lastWrite + kWriteSpacing);
    {
      // What changes from here on is in this write or calls for the next.
      platform::MutexLock lock(lock_);
      pending_ = false;
    }
    // Taken before the write, so the spacing runs from start to start.
    lastWrite = pacing_.now();
    write_();
  }
}

std::expected<void, platform::Error> replaceStatusFile(platform::FileSystem& fileSystem,
                                                       const std::string& path, std::string_view content) {
  const std::string temporary = platform::temporaryPathFor(path);
  std::expected<void, platform::Error> replaced;
  {
    auto file = fileSystem.openForAppend(temporary);
    if (!file) return std::unexpected(file.error());
    if (auto written = (*file)->write(content); !written) replaced = std::unexpected(written.error());
  }  // closed before the rename, which Windows needs
  if (replaced) replaced = fileSystem.rename(temporary, path);
  // The result of the removal is dropped so that the caller gets the error that came first.
  if (!replaced) static_cast<void>(fileSystem.remove(temporary));
  return replaced;
}

}  // namespace tarnwick::status
