/*
 * Resolves a dotted path by splitting it once and then recursing through nested objects, each
 * level trying its joined leading parts as a member name and passing the rest down.
 */
#include "config/key_lookup.h"

#include <span>
#include <string>
#include <vector>

#include "text/lowercase.h"

namespace tarnwick::config {
namespace {

const JsonValue* search(const JsonValue& object, std::span<const std::string_view> parts) {
  // For a.b.c the names tried are "a.b.c", "a.b" and "a"; a failed descent falls through to the
  // next shorter one.
  for (std::size_t count = parts.size(); count > 0; --count) {
    std::string name(parts[0]);
    for (std::size_t i = 1; i < count; ++i) {
      name += '.';
      name += parts[i];
    }
    const JsonValue* found = object.find(name);
    if (found == nullptr || found->isNull()) continue;
    if (count == parts.size()) return found;
    if (found->isObject()) {
      if (const JsonValue* inner = search(*found, parts.subspan(count))) return inner;
    }
  }
  return nullptr;
}

}  // namespace

const JsonValue* lookupIn(const JsonValue& root, std::string_view keyPath) {
  // The parts are views into this string, so it must outlive the search.
  const std::string lowered = text::lowerUtf8(keyPath);
  std::vector<std::string_view> parts;
  std::string_view rest = lowered;
  for (std::size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
    parts.push_back(rest.substr(0, dot));
    rest.remove_prefix(dot + 1);
  }
  parts.push_back(rest);
  return search(root, parts);
}

}  // namespace tarnwick::config
