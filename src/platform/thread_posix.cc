#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <string>

#include "platform/thread.h"

namespace tarnwick::platform {

struct JoinableThread::Native {
  pthread_t thread;
};

namespace {

// What a new thread receives: its name and its body. The thread owns it once it has started.
struct Start {
  std::string name;
  std::function<void()> body;
};

extern "C" void* runThreadBody(void* argument) {
  const std::unique_ptr<Start> start(static_cast<Start*>(argument));
  // Named before the body runs, so that a fatal stop from the body lists the thread by its name.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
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

std::expected<void, Error> startDetachedThread(std::string_view name, std::function<void()> body,
                                               std::size_t stackBytes) {
  DetachedAttributes attributes(stackBytes);
  if (attributes.error() != 0) return std::unexpected(systemError("pthread_attr", {}, attributes.error()));
  auto start = std::make_unique<Start>(std::string(name), std::move(body));
  pthread_t thread;
  const int error = pthread_create(&thread, attributes.get(), runThreadBody, start.get());
  if (error != 0) return std::unexpected(systemError("pthread_create", {}, error));
  start.release();  // the thread owns it now
  return {};
}

void JoinableThread::JoinOnRelease::operator()(Native* native) const {
  pthread_join(native->thread, nullptr);
  delete native;
}

std::expected<JoinableThread, Error> startJoinableThread(std::string_view name, std::function<void()> body) {
  auto start = std::make_unique<Start>(std::string(name), std::move(body));
  pthread_t thread;
  const int error = pthread_create(&thread, nullptr, runThreadBody, start.get());
  if (error != 0) return std::unexpected(Error{systemMessage(error)});
  start.release();  // the thread owns it now
  return JoinableThread(new JoinableThread::Native{thread});
}

}  // namespace tarnwick::platform
