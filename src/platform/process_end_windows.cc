#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel_functions_windows.h"
#include "platform/process_end.h"
#include "platform/run_starts_windows.h"
#include "platform/service_windows.h"
#include "platform/utf16_windows.h"

namespace tarnwick::platform {
namespace {

// Older systems than those with thread descriptions simply show no names.
std::string threadName(DWORD threadId) {
  static const auto getDescription = kernelFunction<GetThreadDescriptionFunction>("GetThreadDescription");
  if (getDescription == nullptr) return {};
  const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, threadId);
  if (thread == nullptr) return {};
  std::string name;
  PWSTR description = nullptr;
  if (SUCCEEDED(getDescription(thread, &description)) && description != nullptr) {
    name = utf8FromWide(description);
    LocalFree(description);
  }
  CloseHandle(thread);
  return name;
}

}  // namespace

// One line per thread of the process, as far as the system tells them.
std::string describeRunningThreads() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return "threads: unknown\n";
  const DWORD process = GetCurrentProcessId();
  std::string lines;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process) continue;
    ++count;
    lines += "thread " + std::to_string(entry.th32ThreadID) + " [" + threadName(entry.th32ThreadID) + "]\n";
  }
  CloseHandle(snapshot);
  return "running threads: " + std::to_string(count) + "\n" + lines;
}

namespace {

// An event that does not end the process goes on to the system's own handling, which leaves a service
// running.
BOOL WINAPI endOnConsoleEvent(DWORD event) {
  if (!consoleEventEndsProcess(event, serviceName().has_value())) return FALSE;
  endProcessAtOnce(2);
}

}  // namespace

// Their job objects close with the process, and their processes end with them.
void endTimedRuns() {}

void awaitProcessEnd() {
  for (;;) Sleep(INFINITE);
}

// No destructors, no handlers, no waiting for other threads beyond a child that is joining its job. The job
// objects of runs with a time limit close with the process, and their processes end with them. A service
// first tells the service control manager that it stopped, and with which status; that report is the one
// thing a later caller waits for.
void endProcessAtOnce(int status) {
  beginEnding();
  awaitRunStarts();
  reportServiceEnd(status);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  std::_Exit(status);
}

void installInterruptHandling() { SetConsoleCtrlHandler(endOnConsoleEvent, TRUE); }

}  // namespace tarnwick::platform
