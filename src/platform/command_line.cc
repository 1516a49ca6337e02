/*
 * Quotes arguments one at a time and joins them into a single command line.
 */
#include "platform/command_line.h"

namespace tarnwick::platform {

std::string quoteWindowsArgument(std::string_view argument) {
  if (argument.empty()) return "\"\"";
  if (argument.find_first_of(" \t\"\\") == std::string_view::npos) return std::string(argument);

  const bool enclose = argument.find_first_of(" \t") != std::string_view::npos;
  std::string quoted;
  quoted.reserve(argument.size() + 8);
  if (enclose) quoted += '"';
  // Backslashes matter only before a quotation mark or at the end of an enclosed argument, so they
  // are copied at once and doubled later if need be.
  size_t backslashes = 0;  // the run of backslashes just copied
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
    } else {
      // For x\"y one backslash is already copied; two more are added, one doubling it and one
      // escaping the mark, which gives x\\\"y.
      if (c == '"') quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    quoted += c;
  }
  if (enclose) {
    // Without the doubling, a last backslash would escape the closing quotation mark.
    quoted.append(backslashes, '\\');
    quoted += '"';
  }
  return quoted;
}

std::string windowsCommandLine(std::span<const std::string> arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    // Even an empty argument is written as two characters, so the line is empty only before the
    // first one.
    if (!line.empty()) line += ' ';
    line += quoteWindowsArgument(argument);
  }
  return line;
}

}  // namespace tarnwick::platform
