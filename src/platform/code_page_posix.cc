#include <string>

#include "platform/code_page.h"
#include "platform/environment.h"

namespace tarnwick::platform {

std::uint32_t consoleOutputCodePage() {
  // The variables in the order in which they decide the character-type locale.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::optional<std::string> value = environmentVariable(name);
    if (value && !value->empty()) return codePageOfLocale(*value);
  }
  return 0;
}

}  // namespace tarnwick::platform
