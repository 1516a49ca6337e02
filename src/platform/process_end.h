#pragma once
// Ending the process. Runs may still be in flight on other threads when the process ends, so it ends
// at once: nothing is destroyed, nothing is waited for.

#include <string>
#include <string_view>

namespace tarnwick::platform {

// Ends the process immediately with the status; no destructors, no atexit handlers.
[[noreturn]] void endProcess(int status);

// The fatal stop: "panic: MESSAGE", an empty line and a list of the running threads on standard
// error, then exit status 2. Callable from any thread; nothing is logged or waited for.
[[noreturn]] void fatalStop(std::string_view message);

// The list of running threads that a fatal stop prints: a count, then a line per thread with its name.
std::string describeRunningThreads();

// Ends the process at once with the status, flushing nothing.
[[noreturn]] void endProcessAtOnce(int status);

// Console interrupts (SIGINT, SIGTERM, SIGHUP) end the process at once with status 2, writing nothing.
// A closed standard output must not kill the process either, so SIGPIPE is ignored; child processes
// have to restore it (see the subprocess code).
void installInterruptHandling();

}  // namespace tarnwick::platform
