// The JSON reader on any bytes. Whatever it accepts holds only valid UTF-8 texts and objects whose names
// are sorted and unique; with lowered names, the names of objects reached through objects only are already
// lower case. Lowering names never changes whether a document is accepted, and a refusal says why.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "config/json.h"
#include "fuzz_support.h"
#include "text/lowercase.h"
#include "text/utf8.h"

namespace tarnwick::config {
namespace {

using fuzz::requireProperty;

void requireWellFormed(const JsonValue& document, MemberNames names) {
  struct Pending {
    const JsonValue* value;
    bool throughObjectsOnly;  // reached from the top through objects alone
  };
  std::vector<Pending> pending{{&document, true}};
  while (!pending.empty()) {
    const Pending current = pending.back();
    pending.pop_back();
    if (current.value->isString()) {
      requireProperty(text::isValidUtf8(current.value->asString()), "a text is valid UTF-8");
    } else if (current.value->isArray()) {
      for (const JsonValue& element : current.value->asArray()) pending.push_back({&element, false});
    } else if (current.value->isObject()) {
      const JsonValue::Object& members = current.value->asObject();
      for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string& name = members[i].name;
        requireProperty(text::isValidUtf8(name), "a name is valid UTF-8");
        requireProperty(i == 0 || members[i - 1].name < name, "names are sorted and unique");
        if (names == MemberNames::kLoweredOutsideLists && current.throughObjectsOnly) {
          requireProperty(text::lowerUtf8(name) == name, "a name outside lists is lowered");
        }
        pending.push_back({&members[i].value, current.throughObjectsOnly});
      }
    }
  }
}

bool checkedParse(std::string_view input, MemberNames names) {
  const auto parsed = parseJson(input, names);
  if (!parsed) {
    requireProperty(!parsed.error().text.empty(), "a refusal has a message");
    return false;
  }
  requireWellFormed(*parsed, names);
  return true;
}

}  // namespace
}  // namespace tarnwick::config

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::config;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool accepted = checkedParse(input, MemberNames::kAsWritten);
  const bool acceptedLowered = checkedParse(input, MemberNames::kLoweredOutsideLists);
  tarnwick::fuzz::requireProperty(accepted == acceptedLowered, "lowering names does not change acceptance");
  return 0;
}
