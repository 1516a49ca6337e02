#include "platform/process_end.h"

#include <cstdio>

#include "platform/console.h"

namespace tarnwick::platform {

void endProcess(int status) {
  std::fflush(nullptr);
  endProcessAtOnce(status);
}

void fatalStop(std::string_view message) {
  std::string text = "panic: ";
  text += message;
  text += "\n\n";
  text += describeRunningThreads();
  writeStandardError(text);
  endProcessAtOnce(2);
}

}  // namespace tarnwick::platform
