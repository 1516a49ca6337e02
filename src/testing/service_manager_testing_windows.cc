#include "testing/service_manager_testing_windows.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "platform/utf16_windows.h"
#include "testing/file_system_testing.h"

namespace tarnwick::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One start of a new service, over a new connection to the manager, whose program `missingProgram` does not
// exist: whether the manager went as far as looking for the program. The service is deleted again.
bool probeStartIsTaken(const std::string& missingProgram) {
  static std::atomic<int> counter{0};
  const std::wstring name =
      platform::wideFromUtf8("tarnwick_test_probe_" + std::to_string(GetCurrentProcessId()) + "_" +
                             std::to_string(counter.fetch_add(1)));
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (manager == nullptr) return false;
  const SC_HANDLE service = CreateServiceW(
      manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
      SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, platform::wideFromUtf8(missingProgram).c_str(), nullptr,
      nullptr, nullptr, nullptr, nullptr);
  bool taken = false;
  if (service != nullptr) {
    taken = !StartServiceW(service, 0, nullptr) && GetLastError() == ERROR_FILE_NOT_FOUND;
    DeleteService(service);
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return taken;
}

}  // namespace

void awaitServiceManagerReady() {
  static std::once_flag once;
  std::call_once(once, [] {
    const ScratchDirectory directory;
    const std::string missingProgram = directory / "no-such-program.exe";
    const auto giveUp = Clock::now() + 3min;
    for (int takenInARow = 0; takenInARow < 5 && Clock::now() < giveUp;) {
      takenInARow = probeStartIsTaken(missingProgram) ? takenInARow + 1 : 0;
    }
  });
}

bool runsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace tarnwick::testing
