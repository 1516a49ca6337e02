#include <windows.h>

#include <cstdint>
#include <memory>

#include "platform/command_line.h"
#include "platform/owned_handle_windows.h"
#include "platform/read_to_end_windows.h"
#include "platform/subprocess.h"
#include "platform/subprocess_output_windows.h"
#include "platform/utf16_windows.h"

namespace tarnwick::platform {
namespace {

// The list of the only handles the child inherits: its standard input and its end of the pipe. Runs start
// concurrently, and a child that inherited another run's pipe would keep that run's output open.
class InheritedHandles {
 public:
  InheritedHandles(HANDLE input, HANDLE output) : handles_{input, output} {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<unsigned char[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      error_ = GetLastError();
      list_ = nullptr;
      return;
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_, sizeof handles_,
                                   nullptr, nullptr)) {
      error_ = GetLastError();
    }
  }
  ~InheritedHandles() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  DWORD error() const { return error_; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  HANDLE handles_[2];
  std::unique_ptr<unsigned char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace

bool isProgramFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wideFromUtf8(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments) {
  SubprocessResult result;
  const auto startFailure = [&](DWORD errorCode) {
    result.error = systemError("fork/exec", {programFile}, static_cast<int>(errorCode));
    return result;
  };

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle readEnd;
  OwnedHandle writeEnd;
  // Both ends are inheritable; the child's list of inherited handles names only the write end.
  if (!CreatePipe(readEnd.out(), writeEnd.out(), &inheritable, 0)) return startFailure(GetLastError());
  OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (input.get() == nullptr) return startFailure(GetLastError());
  InheritedHandles inherited(input.get(), writeEnd.get());
  if (inherited.error() != ERROR_SUCCESS) return startFailure(inherited.error());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = writeEnd.get();
  startup.StartupInfo.hStdError = writeEnd.get();
  startup.lpAttributeList = inherited.list();

  const std::wstring application = wideFromUtf8(programFile);
  std::wstring commandLine = wideFromUtf8(windowsCommandLine(arguments));
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                      nullptr, &startup.StartupInfo, &process);
  const DWORD startError = started ? ERROR_SUCCESS : GetLastError();
  // Our copies of the child's handles must go before reading, or the pipe would never reach its end.
  writeEnd.reset();
  input.reset();
  if (!started) return startFailure(startError);
  OwnedHandle processHandle(process.hProcess);
  const OwnedHandle threadHandle(process.hThread);  // never used, only closed

  std::string bytes;
  readToEnd(readEnd.get(), bytes);  // a read error ends the output there
  result.output = outputAsUtf8(std::move(bytes), outputCodePage());

  WaitForSingleObject(processHandle.get(), INFINITE);
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(processHandle.get(), &exitCode)) {
    result.error = systemError("wait", {programFile}, static_cast<int>(GetLastError()));
  } else if (exitCode != 0) {
    // Exit codes are shown as signed 32-bit numbers: 0xC000013A is -1073741510.
    result.error = Error{"exit status " + std::to_string(static_cast<std::int32_t>(exitCode))};
  }
  return result;
}

}  // namespace tarnwick::platform
