/*
 * Keeps one owner per handle: moves pass it on through release, and nullptr stands for none, so
 * reset can be called repeatedly.
 */
#pragma once
// A Windows handle closed when its owner goes.

#include <windows.h>

namespace tarnwick::platform {

class OwnedHandle {
 public:
  OwnedHandle() = default;
  // CreateFileW reports failure as INVALID_HANDLE_VALUE; stored as nullptr, it leaves callers one
  // value to test.
  explicit OwnedHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }

  HANDLE get() const { return handle_; }
  // Writing through this pointer does not close a handle already held, so the owner must be empty.
  HANDLE* out() { return &handle_; }
  // Hands the handle over to a new owner.
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace tarnwick::platform
