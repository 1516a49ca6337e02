#pragma once
// Helpers shared by the logging tests: a settable clock, a scratch directory, and a sink that collects
// the lines logging reports on standard error.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "logging/output.h"
#include "platform/clock.h"

namespace tarnwick::logging::testing {

class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(platform::WallTime start) : now_(start) {}
  platform::WallTime now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void set(platform::WallTime time) {
    std::lock_guard lock(mutex_);
    now_ = time;
  }
  void advance(std::chrono::nanoseconds step) {
    std::lock_guard lock(mutex_);
    now_ += step;
  }

 private:
  mutable std::mutex mutex_;
  platform::WallTime now_;
};

// The instant at which a zone with a fixed offset shows the given wall-clock time.
inline platform::WallTime instantAt(std::chrono::year_month_day date, std::chrono::seconds timeOfDay,
                                    std::chrono::seconds utcOffset) {
  return platform::WallTime{std::chrono::sys_days{date} + timeOfDay - utcOffset};
}

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string name = (std::filesystem::temp_directory_path() / "tarnwick-logging-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    path_ = name;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The absolute path of a name inside the directory.
  std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::string readLink(const std::string& path) {
  std::error_code error;
  return std::filesystem::read_symlink(path, error).string();
}

// Sets the modification time (of the entry itself, not of what a link points to).
inline void setModificationTime(const std::string& path, platform::WallTime time) {
  const auto since = time.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const timespec stamp{static_cast<time_t>(seconds.count()),
                       static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
  const timespec times[2] = {stamp, stamp};
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) std::abort();
}

class CollectedLines {
 public:
  ErrorSink sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace tarnwick::logging::testing
