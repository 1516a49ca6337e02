// The compiled zone file reader and its rule text. Whatever the bytes, reading never fails in any other way
// than by refusing them; what it accepts has strictly ascending transitions, and its rule answers every
// instant with the change before it at or before the instant and the change after it later than it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "time/posix_tz_rule.h"
#include "time/tzif.h"

namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

void checkRule(const tarnwick::time::PosixTzRule& rule, std::int64_t at) {
  const sys_seconds instant{seconds{at}};
  const auto span = rule.spanAt(instant);
  tarnwick::fuzz::requireProperty(!span.begin || *span.begin <= instant,
                                  "a span begins at or before its instant");
  tarnwick::fuzz::requireProperty(!span.end || *span.end > instant, "a span ends after its instant");
  tarnwick::fuzz::requireProperty(span.offset.count() > -200 * 3600 && span.offset.count() < 200 * 3600,
                                  "an offset within the rule text's bounds");
  // The instant just before the span's end lies in the same span.
  if (span.end && *span.end - seconds{1} > instant) {
    tarnwick::fuzz::requireProperty(rule.spanAt(*span.end - seconds{1}).offset == span.offset,
                                    "one offset through the whole span");
  }
}

}  // namespace

// The input is a number ("N|"), an instant for the rule to answer, then either a rule text (when the rest
// does not begin with "TZif") or the bytes of a whole file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::int64_t at =
      tarnwick::fuzz::wrapInto(tarnwick::fuzz::takeInteger(input), -20'000'000'000, 40'000'000'000);
  if (!input.starts_with("TZif")) {
    if (const auto rule = tarnwick::time::PosixTzRule::parse(input)) checkRule(*rule, at);
    return 0;
  }
  const auto file = tarnwick::time::parseTzif(input);
  if (!file) return 0;
  tarnwick::fuzz::requireProperty(file->transitions.size() == file->offsetsAfter.size(),
                                  "one offset for each transition");
  for (std::size_t i = 1; i < file->transitions.size(); ++i) {
    tarnwick::fuzz::requireProperty(file->transitions[i - 1] < file->transitions[i], "transitions ascending");
  }
  if (file->rule) checkRule(*file->rule, at);
  return 0;
}
