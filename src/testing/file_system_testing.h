#pragma once
// For tests that use the machine's own file system: a fresh directory of their own, whole files written and
// read in one call, and setting the modification time of an entry itself, which std::filesystem cannot do
// for a symbolic link.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace tarnwick::testing {

// A new, empty directory under the system's temporary directory, removed with all it holds when the
// object goes.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix = "tarnwick-test");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a name inside the directory.
  std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

  // Creates or replaces a file inside the directory, making the folders on its way.
  void write(const std::string& relative, std::string_view content) const;
  // The content of a file inside the directory; "" when there is none.
  std::string read(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// Creates or replaces the file with the content.
void writeWholeFile(const std::filesystem::path& path, std::string_view content);

// The content of the file the path leads to; "" when there is none.
std::string readWholeFile(const std::filesystem::path& path);

// Sets the modification time of the entry itself: of a symbolic link, the link's own. False when the
// system refuses.
bool setModificationTime(const std::string& path, platform::WallTime time);

}  // namespace tarnwick::testing
