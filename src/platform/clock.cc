#include "platform/clock.h"

namespace tarnwick::platform {
namespace {

class SystemClock final : public Clock {
 public:
  WallTime now() const override {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  }
};

}  // namespace

const Clock& systemClock() {
  static const SystemClock* const clock = new SystemClock();  // never destroyed: threads may outlive main
  return *clock;
}

}  // namespace tarnwick::platform
