#pragma once
// Functions of kernel32 that came after the oldest Windows the programs run on, looked up at run time so
// that their absence only takes away what they add.

#include <windows.h>

namespace tarnwick::platform {

// The function of that name in kernel32, or nullptr when this system has none.
template <typename Function>
Function kernelFunction(const char* name) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

// Thread descriptions, since Windows 10 version 1607.
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);

}  // namespace tarnwick::platform
