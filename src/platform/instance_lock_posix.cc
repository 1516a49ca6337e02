#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/instance_lock.h"

namespace tarnwick::platform {
namespace {

// flock's lock belongs to the open file description: only this process has it, the descriptor being
// close-on-exec, and the system drops it as the process ends.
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

}  // namespace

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
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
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
