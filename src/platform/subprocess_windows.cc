#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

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

namespace {

// A started child, its handles owned.
struct Child {
  OwnedHandle process;
  OwnedHandle thread;
};

// Starts the program with standard input on the null device and `output` as standard output and standard
// error; `flags` are added to CreateProcessW's. Gives the system's error code when it cannot start.
DWORD startChild(const std::string& programFile, const std::vector<std::string>& arguments, HANDLE output,
                 DWORD flags, Child& child) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (input.get() == nullptr) return GetLastError();
  InheritedHandles inherited(input.get(), output);
  if (inherited.error() != ERROR_SUCCESS) return inherited.error();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = output;
  startup.lpAttributeList = inherited.list();

  const std::wstring application = wideFromUtf8(programFile);
  std::wstring commandLine = wideFromUtf8(windowsCommandLine(arguments));
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | flags, nullptr, nullptr,
                      &startup.StartupInfo, &process)) {
    return GetLastError();
  }
  child.process = OwnedHandle(process.hProcess);
  child.thread = OwnedHandle(process.hThread);
  return ERROR_SUCCESS;
}

// Waits for the child and tells how it ended.
std::optional<Error> outcomeOf(HANDLE process, const std::string& programFile) {
  WaitForSingleObject(process, INFINITE);
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process, &exitCode)) {
    return systemError("wait", {programFile}, static_cast<int>(GetLastError()));
  }
  // Exit codes are shown as signed 32-bit numbers: 0xC000013A is -1073741510.
  if (exitCode != 0) return Error{"exit status " + std::to_string(static_cast<std::int32_t>(exitCode))};
  return std::nullopt;
}

// The time left until the deadline, as a wait takes it: none once it has passed, and at most about 49 days.
DWORD millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 0, INFINITE - 1));
}

// A pipe whose reading end can be waited on with a deadline: a named pipe of one instance, opened for
// overlapped reading, and its writing end for the child. Its name is this process's own and refuses a
// second instance or a remote client, so nobody else can take its place.
class OverlappedPipe {
 public:
  OverlappedPipe() {
    static std::atomic<std::uint64_t> counter{0};
    const std::wstring name = L"\\\\.\\pipe\\tarnwick-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter.fetch_add(1));
    read_ = OwnedHandle(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0,
        nullptr));
    if (read_.get() == nullptr) {
      error_ = GetLastError();
      return;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    write_ = OwnedHandle(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (write_.get() == nullptr) error_ = GetLastError();
    event_ = OwnedHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (error_ == ERROR_SUCCESS && event_.get() == nullptr) error_ = GetLastError();
  }
  ~OverlappedPipe() {
    // A read still under way must end before its buffer and its OVERLAPPED go.
    if (pending_) {
      CancelIoEx(read_.get(), &overlapped_);
      DWORD ignored = 0;
      GetOverlappedResult(read_.get(), &overlapped_, &ignored, TRUE);
    }
  }
  OverlappedPipe(const OverlappedPipe&) = delete;
  OverlappedPipe& operator=(const OverlappedPipe&) = delete;

  DWORD error() const { return error_; }
  HANDLE writeEnd() const { return write_.get(); }
  void closeWriteEnd() { write_.reset(); }

  // Appends what the pipe gives until its end (true) or until the deadline (false); a read error ends the
  // output there, as the end.
  bool readUntil(std::string& bytes, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      if (!pending_) {
        ResetEvent(event_.get());
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_.get();
        if (!ReadFile(read_.get(), buffer_, sizeof buffer_, nullptr, &overlapped_) &&
            GetLastError() != ERROR_IO_PENDING) {
          return true;  // the end (a broken pipe: every writer has closed it) or an error
        }
        pending_ = true;
      }
      if (WaitForSingleObject(event_.get(), millisecondsUntil(deadline)) == WAIT_TIMEOUT) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        continue;  // a wait of more than 49 days is taken in parts
      }
      pending_ = false;
      DWORD count = 0;
      if (!GetOverlappedResult(read_.get(), &overlapped_, &count, FALSE)) return true;
      bytes.append(buffer_, count);
    }
  }

 private:
  OwnedHandle read_;
  OwnedHandle write_;
  OwnedHandle event_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  char buffer_[16 * 1024];
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace

SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments) {
  SubprocessResult result;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle readEnd;
  OwnedHandle writeEnd;
  // Both ends are inheritable; the child's list of inherited handles names only the write end.
  Child child;
  DWORD startError =
      CreatePipe(readEnd.out(), writeEnd.out(), &inheritable, 0) ? ERROR_SUCCESS : GetLastError();
  if (startError == ERROR_SUCCESS) startError = startChild(programFile, arguments, writeEnd.get(), 0, child);
  // Our copy of the child's end must go before reading, or the pipe would never reach its end.
  writeEnd.reset();
  if (startError != ERROR_SUCCESS) {
    result.error = systemError("fork/exec", {programFile}, static_cast<int>(startError));
    return result;
  }

  std::string bytes;
  readToEnd(readEnd.get(), bytes);  // a read error ends the output there
  result.output = outputAsUtf8(std::move(bytes), outputCodePage());
  result.error = outcomeOf(child.process.get(), programFile);
  return result;
}

// The child joins a job object before it runs a single instruction (it starts suspended), so that ending
// the job ends it and every process it starts.
SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments,
                               std::chrono::nanoseconds limit) {
  SubprocessResult result;
  const auto start = std::chrono::steady_clock::now();
  OverlappedPipe pipe;
  const OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  Child child;
  DWORD startError = pipe.error();
  if (startError == ERROR_SUCCESS && job.get() == nullptr) startError = GetLastError();
  if (startError == ERROR_SUCCESS) {
    startError = startChild(programFile, arguments, pipe.writeEnd(), CREATE_SUSPENDED, child);
  }
  pipe.closeWriteEnd();
  if (startError == ERROR_SUCCESS && !AssignProcessToJobObject(job.get(), child.process.get())) {
    startError = GetLastError();
    TerminateProcess(child.process.get(), 1);
  }
  if (startError != ERROR_SUCCESS) {
    result.error = systemError("fork/exec", {programFile}, static_cast<int>(startError));
    return result;
  }
  ResumeThread(child.thread.get());

  std::string bytes;
  const auto deadline = start + limit;
  const auto exitsBefore = [&] {
    while (WaitForSingleObject(child.process.get(), millisecondsUntil(deadline)) == WAIT_TIMEOUT) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return true;
  };
  // The output may close before the program ends: the limit holds for both.
  if (!pipe.readUntil(bytes, deadline) || !exitsBefore()) {
    result.timedOut = true;
    TerminateJobObject(job.get(), 1);
    // A process that left the job may still hold the pipe: one more second at most.
    pipe.readUntil(bytes, std::chrono::steady_clock::now() + std::chrono::seconds{1});
  }
  result.output = outputAsUtf8(std::move(bytes), outputCodePage());
  result.error = outcomeOf(child.process.get(), programFile);
  return result;
}

}  // namespace tarnwick::platform
