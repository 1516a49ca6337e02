#include <signal.h>

#include <cerrno>
#include <functional>

#include "platform/service.h"

namespace tarnwick::platform {
namespace {

// The service runs in the foreground; the signals by which its manager asks it to stop or to reload are
// blocked in every thread and taken by the one that waits for them.
class SignalledStop final : public ServiceControl {
 public:
  explicit SignalledStop(const sigset_t& signals) : signals_(signals) {}

  void reportRunning() override {}

  void waitForStop(const std::function<void()>& reloadAsked) override {
    while (true) {
      int signalNumber = 0;
      if (sigwait(&signals_, &signalNumber) != 0) continue;
      if (signalNumber != SIGHUP) return;
      reloadAsked();
    }
  }

 private:
  const sigset_t signals_;
};

}  // namespace

std::expected<void, Error> runAsService(const std::function<void(ServiceControl&)>& body) {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signalNumber);
  if (const int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr); error != 0) {
    return std::unexpected(systemError("pthread_sigmask", {}, error));
  }
  SignalledStop control(signals);
  body(control);
  return {};
}

}  // namespace tarnwick::platform
