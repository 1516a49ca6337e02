#include "platform/thread.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <memory>

namespace tarnwick::platform {
namespace {

extern "C" void* runThreadBody(void* argument) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
  (*body)();
  return nullptr;
}

// The attributes of a detached thread with the given stack size, destroyed with the object.
class DetachedAttributes {
 public:
  explicit DetachedAttributes(std::size_t stackBytes) {
    error_ = pthread_attr_init(&attributes_);
    if (error_ != 0) return;
    initialised_ = true;
    error_ = pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_DETACHED);
    if (error_ == 0) {
      error_ = pthread_attr_setstacksize(&attributes_, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
    }
  }
  ~DetachedAttributes() {
    if (initialised_) pthread_attr_destroy(&attributes_);
  }
  DetachedAttributes(const DetachedAttributes&) = delete;
  DetachedAttributes& operator=(const DetachedAttributes&) = delete;

  int error() const { return error_; }
  const pthread_attr_t* get() const { return &attributes_; }

 private:
  pthread_attr_t attributes_;
  bool initialised_ = false;
  int error_ = 0;
};

}  // namespace

std::expected<void, Error> startDetachedThread(std::function<void()> body, std::size_t stackBytes) {
  DetachedAttributes attributes(stackBytes);
  if (attributes.error() != 0) return std::unexpected(systemError("pthread_attr", {}, attributes.error()));
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  const int error = pthread_create(&thread, attributes.get(), runThreadBody, owned.get());
  if (error != 0) return std::unexpected(systemError("pthread_create", {}, error));
  owned.release();  // the thread owns it now
  return {};
}

}  // namespace tarnwick::platform
