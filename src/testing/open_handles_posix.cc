#include <filesystem>

#include "testing/open_handles.h"

namespace tarnwick::testing {

std::size_t openHandleCount() {
  const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  // The directory's own descriptor, open while it is read, is among the entries.
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries))) - 1;
}

}  // namespace tarnwick::testing
