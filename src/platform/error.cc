/*
 * Builds error texts by putting what was being done before what went wrong, with a colon and a
 * space between them.
 */
#include "platform/error.h"

#include <cstring>

namespace tarnwick::platform {

Error withContext(std::string_view context, const Error& inner) {
  // Contexts nest from the outside in: adding "load" to "read a: b" gives "load: read a: b".
  std::string text(context);
  text += ": ";
  text += inner.text;
  return Error{std::move(text)};
}

Error systemMessage(int errorNumber) {
  char buffer[256];
  return Error{strerror_r(errorNumber, buffer, sizeof buffer)};
}

Error systemError(std::string_view operation, std::initializer_list<std::string_view> paths, int errorNumber) {
  std::string text(operation);
  // Without paths the operation is followed directly by the colon.
  for (std::string_view path : paths) {
    text += ' ';
    text += path;
  }
  text += ": ";
  text += systemMessage(errorNumber).text;
  return Error{std::move(text)};
}

}  // namespace tarnwick::platform
