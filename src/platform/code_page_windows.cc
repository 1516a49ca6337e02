/*
 * Asks Windows for the output code page of the console.
 */
#include <windows.h>

#include "platform/code_page.h"

namespace tarnwick::platform {

std::uint32_t consoleOutputCodePage() { return GetConsoleOutputCP(); }

}  // namespace tarnwick::platform
