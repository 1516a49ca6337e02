#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/kernel_functions_windows.h"
#include "platform/thread.h"
#include "platform/utf16_windows.h"

namespace tarnwick::platform {

struct JoinableThread::Native {
  HANDLE thread;
};

namespace {

// What a new thread receives: its name and its body. The thread owns it once it has started.
struct Start {
  std::string name;
  std::function<void()> body;
};

DWORD WINAPI runThreadBody(void* argument) {
  const std::unique_ptr<Start> start(static_cast<Start*>(argument));
  // Named before the body runs, so that a fatal stop from the body lists the thread by its name.
  static const auto setDescription = kernelFunction<SetThreadDescriptionFunction>("SetThreadDescription");
  if (setDescription != nullptr)
    setDescription(GetCurrentThread(), wideFromUtf8(start->name.substr(0, 15)).c_str());
  start->body();
  return 0;
}

// Starts the thread with `stackBytes` of stack reserved (0: the program's default).
std::expected<HANDLE, Error> startThread(std::string_view name, std::function<void()> body,
                                         std::size_t stackBytes) {
  auto start = std::make_unique<Start>(std::string(name), std::move(body));
  const HANDLE thread = CreateThread(nullptr, stackBytes, runThreadBody, start.get(),
                                     stackBytes != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
  if (thread == nullptr) return std::unexpected(Error{systemMessage(static_cast<int>(GetLastError()))});
  start.release();  // the thread owns it now
  return thread;
}

}  // namespace

std::expected<void, Error> startDetachedThread(std::string_view name, std::function<void()> body,
                                               std::size_t stackBytes) {
  const auto thread = startThread(name, std::move(body), std::max<std::size_t>(stackBytes, 64 * 1024));
  if (!thread) return std::unexpected(withContext("CreateThread", thread.error()));
  CloseHandle(*thread);
  return {};
}

void JoinableThread::JoinOnRelease::operator()(Native* native) const {
  WaitForSingleObject(native->thread, INFINITE);
  CloseHandle(native->thread);
  delete native;
}

std::expected<JoinableThread, Error> startJoinableThread(std::string_view name, std::function<void()> body) {
  const auto thread = startThread(name, std::move(body), 0);
  if (!thread) return std::unexpected(thread.error());
  return JoinableThread(new JoinableThread::Native{*thread});
}

}  // namespace tarnwick::platform
