#pragma once
// Starting a program and collecting what it writes: the door through which commands are run.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace tarnwick::platform {

// True when `path` names a file this platform can start as a program. On POSIX: a regular file, links
// followed, with at least one execute bit.
bool isProgramFile(const std::string& path);

struct SubprocessResult {
  std::string output;          // standard output and standard error as one stream, bytes as written
  std::optional<Error> error;  // none when the program ended with exit code 0
  bool timedOut = false;       // the time limit ended the program; `error` then says how it ended
};

// Starts `programFile` with `arguments` (arguments[0] is the name the program sees as its own), the
// process's environment and working directory, standard input on the null device, and standard output and
// standard error both on one pipe that reaches no other child. Reads the pipe until every holder of its
// write end has closed it (a background process that inherited it keeps the run open), then waits for the
// program. Blocks the calling thread throughout; any number of runs may proceed at once on their own threads.
//
// The error texts: "fork/exec FILE: MESSAGE" when the program cannot be started, "exit status N" for a
// non-zero exit code, "signal: NAME" when a signal ended it (e.g. "signal: killed").
SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments);

// The same with a time limit: the program starts in a group of its own (POSIX: a process group; Windows: a
// job object it joins before its first instruction), and when it has not ended after `limit` the group is
// ended with everything in it (POSIX: SIGTERM, then SIGKILL two seconds later if anything is left). The
// output read so far is kept; reading stops at the latest one second after the group is gone, even if a
// process that left the group still holds the pipe. A program in a group of its own is not reached by a
// Ctrl+C in the terminal.
SubprocessResult runSubprocess(const std::string& programFile, const std::vector<std::string>& arguments,
                               std::chrono::nanoseconds limit);

}  // namespace tarnwick::platform
