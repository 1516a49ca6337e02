#include "platform/error.h"

namespace tarnwick::platform {

Error withContext(std::string_view context, const Error& inner) {
  std::string text(context);
  text += ": ";
  text += inner.text;
  return Error{std::move(text)};
}

Error systemError(std::string_view operation, std::initializer_list<std::string_view> paths, int errorCode) {
  std::string text(operation);
  for (std::string_view path : paths) {
    text += ' ';
    text += path;
  }
  text += ": ";
  text += systemMessage(errorCode);
  return Error{std::move(text)};
}

}  // namespace tarnwick::platform
