#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/instance_lock.h"

namespace tarnwick::platform {
namespace {

// The lock belongs to the open file description: only this process has it, the descriptor being
// close-on-exec, and the system drops it as the process ends. Unlike flock's, it can be asked about
// without being taken (F_OFD_GETLK).
class PosixInstanceLock final : public InstanceLock {
 public:
  explicit PosixInstanceLock(int descriptor) : descriptor_(descriptor) {}
  ~PosixInstanceLock() override { ::close(descriptor_); }
  PosixInstanceLock(const PosixInstanceLock&) = delete;
  PosixInstanceLock& operator=(const PosixInstanceLock&) = delete;

 private:
  const int descriptor_;
};

// The holder's first line is far shorter than this.
std::string contentStart(int descriptor) {
  char buffer[64];
  const ssize_t count = ::pread(descriptor, buffer, sizeof buffer, 0);
  return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

// The whole file, however long it grows.
struct flock wholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;
  return range;
}

}  // namespace

std::expected<std::optional<HeldByAnother>, Error> instanceLockHolder(const std::string& path) {
  int descriptor = -1;
  while ((descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY)) < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno != EINTR) return std::unexpected(systemError("open", {path}, errno));
  }
  struct flock range = wholeFile(F_WRLCK);
  const int asked = ::fcntl(descriptor, F_OFD_GETLK, &range);
  const int error = errno;
  std::optional<HeldByAnother> holder;
  if (asked == 0 && range.l_type != F_UNLCK) {
    holder = lockHolderReadWith([descriptor] { return contentStart(descriptor); });
  }
  ::close(descriptor);
  if (asked != 0) return std::unexpected(systemError("lock", {path}, error));
  return holder;
}

std::expected<std::unique_ptr<InstanceLock>, std::variant<HeldByAnother, Error>> lockInstanceFile(
    const std::string& path) {
  using Refusal = std::variant<HeldByAnother, Error>;
  int descriptor = -1;
  // Without following a link: a service run by root takes only what is in the folder it checked.
  while ((descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644)) <
         0) {
    if (errno != EINTR) return std::unexpected(Refusal(systemError("open", {path}, errno)));
  }
  auto lock = std::make_unique<PosixInstanceLock>(descriptor);
  struct flock range = wholeFile(F_WRLCK);
  while (::fcntl(descriptor, F_OFD_SETLK, &range) != 0) {
    if (errno == EAGAIN || errno == EACCES) {
      return std::unexpected(Refusal(lockHolderReadWith([descriptor] { return contentStart(descriptor); })));
    }
    if (errno != EINTR) return std::unexpected(Refusal(systemError("lock", {path}, errno)));
  }
  const std::string content = lockFileContent(static_cast<std::uint64_t>(::getpid()), systemClock().now());
  if (::ftruncate(descriptor, 0) != 0)
    return std::unexpected(Refusal(systemError("truncate", {path}, errno)));
  const ssize_t written = ::pwrite(descriptor, content.data(), content.size(), 0);
  if (written < 0) return std::unexpected(Refusal(systemError("write", {path}, errno)));
  if (static_cast<std::size_t>(written) != content.size()) {
    return std::unexpected(Refusal(Error{"write " + path + ": written in part"}));
  }
  return lock;
}

}  // namespace tarnwick::platform
