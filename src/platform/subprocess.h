#pragma once
// Starting a program and collecting what it writes: the door through which commands are run.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace tarnwick::platform {

// True when `path` names a file this platform can start as a program. On POSIX: a regular file, links
// followed, with at least one execute bit.
bool isProgramFile(const std::string& path);

// Names and values set in a child's environment on top of this process's own, in order: a name already
// there takes the new value (on Windows, names match whatever their case, as the system treats them), a
// new name is added. Names are never empty and hold neither "=" nor a NUL character; values hold no NUL.
using EnvironmentVariables = std::vector<std::pair<std::string, std::string>>;

// Where a child runs and what it finds in its environment. Empty: this process's working directory and
// environment, unchanged.
struct ChildSetting {
  std::string workingDirectory;  // absolute, or "" for this process's own
  EnvironmentVariables environment;
  // Given each piece of the output as it arrives, on the thread of the run, bytes as the child wrote them
  // (on Windows before they are taken into UTF-8); none: the output is only collected.
  std::function<void(std::string_view piece)> outputObserver = {};
};

struct SubprocessResult {
  std::string output;          // standard output and standard error as one stream, bytes as written
  std::optional<Error> error;  // none when the program ended with exit code 0
  bool timedOut = false;       // the time limit ended the program; `error` then says how it ended
  // How the program ended, when it was started and seen to end: its exit code, or on POSIX 128 plus the
  // number of the signal that ended it, as a shell reports it.
  std::optional<int> exitStatus;
};

// Starts `programFile` with `arguments` (arguments[0] is the name the program sees as its own), in the
// working directory and with the environment `setting` gives, standard input on the null device, and
// standard output and standard error both on one pipe that reaches no other child. A relative
// `programFile` is found from this process's working directory, wherever the child starts. Reads the pipe
// until every holder of its write end has closed it (a background process that inherited it keeps the run
// open), then waits for the program. Blocks the calling thread throughout; any number of runs may proceed at
// once on their own threads.
//
// The error texts: "chdir DIRECTORY: MESSAGE" when the working directory is not an existing directory (the
// program is not started), "fork/exec FILE: MESSAGE" when the program cannot be started, "exit status N" for
// a non-zero exit code, "signal: NAME" when a signal ended it (e.g. "signal: killed").
SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments,
                               const ChildSetting& setting = {});

// The same with a time limit: the program starts in a group of its own (POSIX: a process group; Windows: a
// job object it joins before its first instruction), and when it has not ended after `limit` the group is
// ended with everything in it (POSIX: SIGTERM, then SIGKILL two seconds later if anything is left). The
// output read so far is kept; reading stops at the latest one second after the group is gone, even if a
// process that left the group still holds the pipe. A program in a group of its own is not reached by a
// Ctrl+C in the terminal.
SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments,
                               std::chrono::nanoseconds limit, const ChildSetting& setting = {});

}  // namespace tarnwick::platform
