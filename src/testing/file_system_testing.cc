/*
 * Gives tests a directory of their own on the real disk, with helpers that write and read whole
 * files and set an entry's modification time. The directory's methods join the name to its path
 * and hand over to the free functions. Only setting the time differs by platform: Windows goes
 * through a file handle, the others through utimensat.
 */
#include "testing/file_system_testing.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
#include <windows.h>

#include "platform/utf16_windows.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace tarnwick::testing {

ScratchDirectory::ScratchDirectory(const std::string& prefix) {
  const std::filesystem::path parent = std::filesystem::temp_directory_path();
  std::random_device seed;
  // The clock is mixed in so that runs differ even where random_device yields the same numbers
  // each time.
  std::mt19937_64 random(
      seed() ^ static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // create_directory reports whether it made the directory, so a name someone else holds is never taken.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = parent / (prefix + "-" + std::to_string(random() % 1000000000));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  // Reached after 100 failed tries, as when the temporary directory cannot be written; a test has
  // nothing to work on then.
  std::abort();
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // The overload with an error code reports failure through it, where the other would throw out of
  // a destructor.
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& relative, std::string_view content) const {
  // The name must be relative: joining an absolute path would drop path_.
  const std::filesystem::path target = path_ / relative;
  std::filesystem::create_directories(target.parent_path());
  writeWholeFile(target, content);
}

std::string ScratchDirectory::read(const std::string& relative) const {
  return readWholeFile(path_ / relative);
}

void writeWholeFile(const std::filesystem::path& path, std::string_view content) {
  // Binary mode keeps line ends as given on Windows; the unnamed stream is closed by the end of
  // the statement.
  std::ofstream(path, std::ios::binary) << content;
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool setModificationTime(const std::string& path, platform::WallTime time) {
#ifdef _WIN32
  // FILETIME counts 100-nanosecond steps from 1601-01-01, 369 years before the clock's epoch (more than
  // nanoseconds can hold, so the offset is added in steps).
  constexpr std::int64_t kStepsFrom1601To1970 = 116'444'736'000'000'000;
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  // One second after the epoch gives 10,000,000 + 116,444,736,000,000,000 steps.
  const auto ticks = std::chrono::floor<Ticks>(time.time_since_epoch()).count() + kStepsFrom1601To1970;
  const FILETIME stamp{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  // Opening the reparse point itself keeps a link's target untouched (asked only of links: not every system
  // takes the flag for other entries); directories need backup semantics.
  const std::wstring widePath = platform::wideFromUtf8(path);
  const DWORD attributes = GetFileAttributesW(widePath.c_str());
  const DWORD ownEntry =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
          ? FILE_FLAG_OPEN_REPARSE_POINT
          : 0;
  const HANDLE handle = CreateFileW(widePath.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, ownEntry | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  // The null leaves the creation time alone; access and write time both get the stamp.
  const bool set = SetFileTime(handle, nullptr, &stamp, &stamp) != 0;
  CloseHandle(handle);
  return set;
#else
  const auto since = time.time_since_epoch();
  // Rounding down keeps the nanoseconds from going negative, which utimensat refuses: 0.25 s
  // before the epoch becomes -1 s and 750,000,000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const timespec stamp{static_cast<time_t>(seconds.count()),
                       static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
  const timespec times[2] = {stamp, stamp};
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
#endif
}

}  // namespace tarnwick::testing
