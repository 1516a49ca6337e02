#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/child_environment.h"
#include "platform/command_line.h"
#include "platform/owned_handle_windows.h"
#include "platform/process_end.h"
#include "platform/read_to_end_windows.h"
#include "platform/run_deadline.h"
#include "platform/run_starts_windows.h"
#include "platform/subprocess.h"
#include "platform/subprocess_output_windows.h"
#include "platform/utf16_windows.h"

namespace tarnwick::platform {
namespace {

using OutputObserver = std::function<void(std::string_view)>;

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

// How two variable names compare (CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN) as the system compares
// them: character by character, whatever their case.
int compareVariableNames(std::wstring_view left, std::wstring_view right) {
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                              static_cast<int>(right.size()), TRUE);
}

// The environment block of a child whose setting changes variables: this process's entries (those of the
// drives' folders, "=C:=C:\dir", among them) with the changes on top, sorted by name whatever its case as
// the system requires of a block, each entry ended by a NUL and the block by one more. Gives the system's
// error code when this process's environment cannot be read.
DWORD environmentBlock(const EnvironmentVariables& changes, std::wstring& block) {
  wchar_t* const current = GetEnvironmentStringsW();
  if (current == nullptr) return GetLastError();
  std::vector<std::wstring> entries;
  for (const wchar_t* entry = current; *entry != L'\0'; entry += entries.back().size() + 1) {
    entries.emplace_back(entry);
  }
  FreeEnvironmentStringsW(current);

  std::vector<std::pair<std::wstring, std::wstring>> wideChanges;
  wideChanges.reserve(changes.size());
  for (const auto& [name, value] : changes) wideChanges.emplace_back(wideFromUtf8(name), wideFromUtf8(value));
  const auto sameName = [](std::wstring_view left, std::wstring_view right) {
    return compareVariableNames(left, right) == CSTR_EQUAL;
  };
  entries = environmentWithChanges(std::move(entries), wideChanges, sameName);
  std::ranges::stable_sort(entries, [](const std::wstring& left, const std::wstring& right) {
    return compareVariableNames(environmentEntryName<wchar_t>(left), environmentEntryName<wchar_t>(right)) ==
           CSTR_LESS_THAN;
  });

  block.clear();
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return ERROR_SUCCESS;
}

// The error code that makes `directory` unfit to start a child in: that of a failed look-up, or
// ERROR_DIRECTORY for anything but a directory (links followed); ERROR_SUCCESS when it is fit, as ""
// (this process's own) always is.
DWORD workingDirectoryError(const std::string& directory) {
  if (directory.empty()) return ERROR_SUCCESS;
  const std::wstring wide = wideFromUtf8(directory);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link or a junction tells what it is itself, not what it leads to: look at its target.
    const OwnedHandle target(CreateFileW(wide.c_str(), 0,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (target.get() == nullptr || !GetFileInformationByHandle(target.get(), &information)) {
      return GetLastError();
    }
    attributes = information.dwFileAttributes;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ERROR_SUCCESS : ERROR_DIRECTORY;
}

// The error of a run whose working directory is unfit, before anything starts; none when it is fit.
std::optional<Error> workingDirectoryProblem(const std::string& directory) {
  const DWORD error = workingDirectoryError(directory);
  if (error == ERROR_SUCCESS) return std::nullopt;
  return systemError("chdir", {directory}, static_cast<int>(error));
}

// Starts the program with standard input on the null device, `output` as standard output and standard
// error, and the working directory and environment of `setting`; `flags` are added to CreateProcessW's.
// Gives the system's error code when it cannot start.
DWORD startChild(const std::string& programFile, const std::vector<std::string>& arguments,
                 const ChildSetting& setting, HANDLE output, DWORD flags, Child& child) {
  // Without changes the child inherits this process's environment as it is.
  std::wstring environment;
  if (!setting.environment.empty()) {
    if (const DWORD error = environmentBlock(setting.environment, environment); error != ERROR_SUCCESS) {
      return error;
    }
  }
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
  const std::wstring directory = wideFromUtf8(setting.workingDirectory);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | flags,
                      environment.empty() ? nullptr : environment.data(),
                      directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &process)) {
    return GetLastError();
  }
  child.process = OwnedHandle(process.hProcess);
  child.thread = OwnedHandle(process.hThread);
  return ERROR_SUCCESS;
}

// Tells in `result` how the ended child ended.
void takeExitOutcome(HANDLE process, const std::string& programFile, SubprocessResult& result) {
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process, &exitCode)) {
    result.error = systemError("wait", {programFile}, static_cast<int>(GetLastError()));
    return;
  }
  // Exit codes are shown as signed 32-bit numbers: 0xC000013A is -1073741510.
  result.exitStatus = static_cast<std::int32_t>(exitCode);
  if (exitCode != 0) result.error = Error{"exit status " + std::to_string(*result.exitStatus)};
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

  // True once the pipe has reached its end: every holder of its write end has closed it, or a read failed,
  // which ends the output there.
  bool ended() const { return ended_; }
  // Signalled when the read under way has completed.
  HANDLE readEvent() const { return event_.get(); }

  // Starts the next read unless one is under way or the pipe has ended. A read that completes at once
  // signals the event too, and is collected like any other.
  void startRead() {
    if (pending_ || ended_) return;
    ResetEvent(event_.get());
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    if (ReadFile(read_.get(), buffer_, sizeof buffer_, nullptr, &overlapped_) ||
        GetLastError() == ERROR_IO_PENDING) {
      pending_ = true;
    } else {
      ended_ = true;
    }
  }

  // Collects the read whose event was signalled, and shows it to `observer` when there is one. A read of no
  // bytes is a writer's empty write, not the end.
  void finishRead(std::string& bytes, const OutputObserver& observer) {
    pending_ = false;
    DWORD count = 0;
    if (GetOverlappedResult(read_.get(), &overlapped_, &count, FALSE)) {
      bytes.append(buffer_, count);
      if (observer && count > 0) observer(std::string_view(buffer_, count));
    } else {
      ended_ = true;
    }
  }

 private:
  OwnedHandle read_;
  OwnedHandle write_;
  OwnedHandle event_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
  bool ended_ = false;
  char buffer_[16 * 1024];
  DWORD error_ = ERROR_SUCCESS;
};

// A job for a timed run's processes, ended at the limit. Closing its last handle ends them as well, so they
// end with this process however it ends; that handle stays out of every child, which would keep it open.
// Gives the system's error code when the job cannot be made.
DWORD createRunJob(OwnedHandle& job) {
  job = OwnedHandle(CreateJobObjectW(nullptr, nullptr));
  if (job.get() == nullptr) return GetLastError();
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

// A run that ended by itself may leave processes behind that no longer hold its output, as a command that
// starts a server does: they stay when the job's handle closes, as they would without a limit.
void releaseLeftovers(HANDLE job) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

// How long the child is given to go once its job has been ended: the system ends a job's processes in its
// own time, and a child that has not gone by then is given up on rather than let hold up the run's records.
constexpr std::chrono::seconds kEndingTime{2};
// How long the pipe is read once the job is gone: a process that left the job may still hold it.
constexpr std::chrono::seconds kDrainTime{1};

// Where a timed run stands.
enum class Stage {
  kRunning,    // the command runs: until its output has ended and the child has ended, or the deadline
  kJobEnding,  // the deadline has passed and the job has been ended: until the child is gone
  kDraining,   // the child is gone (or given up): until the output ends
};

struct TimedCollection {
  bool timedOut = false;
  // ERROR_SUCCESS once the child has been seen ending; otherwise why not.
  DWORD childWaitError = ERROR_SUCCESS;
};

// Reads the run's output while waiting for its child and its deadline all at once, on this thread; ends the
// job at the deadline (none: no limit in practice). Whatever the command does, it comes back at most
// kEndingTime + kDrainTime after the deadline.
TimedCollection collectWithin(OverlappedPipe& pipe, HANDLE process, HANDLE job,
                              std::optional<std::chrono::steady_clock::time_point> deadline,
                              const OutputObserver& observer, std::string& bytes) {
  using std::chrono::steady_clock;
  TimedCollection collection;
  bool childEnded = false;
  Stage stage = Stage::kRunning;
  std::optional<steady_clock::time_point> stageEnd = deadline;
  const auto enter = [&](Stage next, std::chrono::seconds within) {
    stage = next;
    stageEnd = steady_clock::now() + within;
  };
  for (;;) {
    // Checked before every wait: a command that writes without a pause never lets a wait time out.
    if (stageEnd && steady_clock::now() >= *stageEnd) {
      if (stage == Stage::kRunning) {
        TerminateJobObject(job, 1);
        collection.timedOut = true;
        if (childEnded) {
          enter(Stage::kDraining, kDrainTime);
        } else {
          enter(Stage::kJobEnding, kEndingTime);
        }
      } else if (stage == Stage::kJobEnding) {
        enter(Stage::kDraining, kDrainTime);
      } else {
        break;
      }
    }
    pipe.startRead();
    // The end of the output alone never ends the run: a command may close it and go on running.
    if (pipe.ended() && (childEnded || stage == Stage::kDraining)) break;

    HANDLE handles[2];
    DWORD count = 0;
    if (!childEnded) handles[count++] = process;
    if (!pipe.ended()) handles[count++] = pipe.readEvent();
    const DWORD timeout = stageEnd ? millisecondsUntil(*stageEnd) : INFINITE;
    const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, timeout);
    if (woken == WAIT_FAILED) {
      collection.childWaitError = GetLastError();
      return collection;
    }
    if (woken >= WAIT_OBJECT_0 + count) continue;  // the time is up, or a wait of more than 49 days in parts
    if (handles[woken - WAIT_OBJECT_0] == process) {
      childEnded = true;
      if (stage == Stage::kJobEnding) enter(Stage::kDraining, kDrainTime);
    } else {
      pipe.finishRead(bytes, observer);
    }
  }
  if (!childEnded) collection.childWaitError = WAIT_TIMEOUT;
  return collection;
}

}  // namespace

SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments,
                               const ChildSetting& setting) {
  SubprocessResult result;
  result.error = workingDirectoryProblem(setting.workingDirectory);
  if (result.error) return result;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle readEnd;
  OwnedHandle writeEnd;
  // Both ends are inheritable; the child's list of inherited handles names only the write end.
  Child child;
  DWORD startError =
      CreatePipe(readEnd.out(), writeEnd.out(), &inheritable, 0) ? ERROR_SUCCESS : GetLastError();
  if (startError == ERROR_SUCCESS) {
    startError = startChild(programFile, arguments, setting, writeEnd.get(), 0, child);
  }
  // Our copy of the child's end must go before reading, or the pipe would never reach its end.
  writeEnd.reset();
  if (startError != ERROR_SUCCESS) {
    result.error = systemError("fork/exec", {programFile}, static_cast<int>(startError));
    return result;
  }

  std::string bytes;
  // A read error ends the output there.
  if (setting.outputObserver) {
    const ReadOperation observedRead = [&](char* buffer, DWORD size, DWORD& count) {
      if (!ReadFile(readEnd.get(), buffer, size, &count, nullptr)) return GetLastError();
      if (count > 0) setting.outputObserver(std::string_view(buffer, count));
      return static_cast<DWORD>(ERROR_SUCCESS);
    };
    readToEnd(observedRead, ReadEnd::kPipe, bytes);
  } else {
    readToEnd(readEnd.get(), bytes);
  }
  result.output = outputAsUtf8(std::move(bytes), outputCodePage());
  WaitForSingleObject(child.process.get(), INFINITE);
  takeExitOutcome(child.process.get(), programFile, result);
  return result;
}

// The child joins a job object before it runs a single instruction (it starts suspended), so that ending
// the job ends it and every process it starts.
SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments,
                               std::chrono::nanoseconds limit, const ChildSetting& setting) {
  SubprocessResult result;
  result.error = workingDirectoryProblem(setting.workingDirectory);
  if (result.error) return result;
  const auto start = std::chrono::steady_clock::now();
  OverlappedPipe pipe;
  OwnedHandle job;
  Child child;
  DWORD startError = pipe.error();
  if (startError == ERROR_SUCCESS) startError = createRunJob(job);
  if (startError == ERROR_SUCCESS) {
    // Once the process has begun to end, nothing starts; until the child is in its job, the end waits.
    if (!beginRunStart()) awaitProcessEnd();
    startError = startChild(programFile, arguments, setting, pipe.writeEnd(), CREATE_SUSPENDED, child);
    if (startError == ERROR_SUCCESS && !AssignProcessToJobObject(job.get(), child.process.get())) {
      startError = GetLastError();
      TerminateProcess(child.process.get(), 1);
    }
    finishRunStart();
  }
  pipe.closeWriteEnd();
  if (startError != ERROR_SUCCESS) {
    result.error = systemError("fork/exec", {programFile}, static_cast<int>(startError));
    return result;
  }
  ResumeThread(child.thread.get());

  std::string bytes;
  const TimedCollection collection = collectWithin(
      pipe, child.process.get(), job.get(), deadlineAfter(start, limit), setting.outputObserver, bytes);
  result.timedOut = collection.timedOut;
  result.output = outputAsUtf8(std::move(bytes), outputCodePage());
  if (collection.childWaitError != ERROR_SUCCESS) {
    // Closing the job ends whatever is left of the run.
    result.error = systemError("wait", {programFile}, static_cast<int>(collection.childWaitError));
    return result;
  }
  takeExitOutcome(child.process.get(), programFile, result);
  if (!result.timedOut) releaseLeftovers(job.get());
  return result;
}

}  // namespace tarnwick::platform
