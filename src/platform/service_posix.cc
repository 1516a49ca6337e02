#include <signal.h>

#include <cerrno>

#include "platform/service.h"

namespace tarnwick::platform {
namespace {

// The service runs in the foreground; the signals by which its manager asks it to stop are blocked in every
// thread and taken by the one that waits for them.
class SignalledStop final : public ServiceControl {
 public:
  explicit SignalledStop(const sigset_t& stopSignals) : stopSignals_(stopSignals) {}

  void reportRunning() override {}

  void waitForStop() override {
    int signalNumber = 0;
    while (sigwait(&stopSignals_, &signalNumber) != 0) {
    }
  }

 private:
  const sigset_t stopSignals_;
};

}  // namespace

std::expected<void, Error> runAsService(const std::function<void(ServiceControl&)>& body) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, signalNumber);
  if (const int error = pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); error != 0) {
    return std::unexpected(systemError("pthread_sigmask", {}, error));
  }
  SignalledStop control(stopSignals);
  body(control);
  return {};
}

}  // namespace tarnwick::platform
