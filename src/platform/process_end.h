#pragma once
// Ending the process. Runs may still be in flight on other threads when the process ends, so it ends
// at once: nothing is destroyed, nothing is waited for.

#include <string>
#include <string_view>

namespace tarnwick::platform {

// Ends the process immediately with the status; no destructors, no atexit handlers.
[[noreturn]] void endProcess(int status);

// The fatal stop: "panic: MESSAGE", an empty line and a list of the running threads on standard
// error, then exit status 2. Callable from any thread; nothing is logged or waited for, unless a recorder
// is set.
[[noreturn]] void fatalStop(std::string_view message);

// Has every later fatal stop hand its message to `record` first (a service writes it into its log, where
// its manager's user looks). `record` must not itself lead to a fatal stop.
void recordFatalStopsWith(void (*record)(std::string_view message));

// The list of running threads that a fatal stop prints: a count, then a line per thread with its name.
std::string describeRunningThreads();

// Ends the process with the status, flushing nothing. Runs with a time limit that are still going are ended
// first, as their limit would end them (POSIX: SIGTERM, and SIGKILL to what is left two seconds later, which
// is waited for only while such a run is alive; Windows: their job objects end with the process); runs
// without one are left running. When another thread is already ending the process, its status holds.
[[noreturn]] void endProcessAtOnce(int status);

// True once the process has begun to end. Runs that finish from then on are abandoned like those that are
// still going: they log nothing.
bool processIsEnding();

// Marks the process as ending; false when it already was. The thread that marks it is the one that ends the
// process: endProcessAtOnce from it goes straight on to the exit. Async-signal-safe.
bool beginEnding();

// Ends the runs with a time limit that are still going, as endProcessAtOnce does, for an end that has
// something to write once they are ended (a service's last record). Call it after beginEnding.
void endTimedRuns();

// Whether this thread began the end of the process.
bool endingOnThisThread();

// Parks the calling thread for good: the process is ending, and another thread will end it.
[[noreturn]] void awaitProcessEnd();

// Console interrupts (SIGINT, SIGTERM, SIGHUP) end the process with status 2, writing nothing, and so does
// closing the console; a crash ends the runs with a time limit before the process goes down. A closed
// standard output must not kill the process either, so SIGPIPE is ignored; child processes have to restore
// it (see the subprocess code).
void installInterruptHandling();

}  // namespace tarnwick::platform
