// The log record encoder on any message. Input: 'e' for an error record (anything else: info), the local
// time as seconds since 1970-01-01 00:00:00 and '|', then the message. Every record is one line that our
// own JSON reader reads back to exactly the level, the time and the message (each invalid byte of which
// stands as U+FFFD), with none of the characters the encoder promises to escape left bare.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/json.h"
#include "fuzz_support.h"
#include "logging/record.h"
#include "text/utf8.h"

namespace tarnwick::logging {
namespace {

using namespace std::chrono;
using fuzz::requireProperty;

// Local times of years 0000 to 9999, the years the record's four digits can show.
constexpr local_seconds kEarliest = local_days{year{0} / January / 1};
constexpr local_seconds kEnd = local_days{year{10000} / January / 1};

std::string expectedTime(local_seconds time) {
  const local_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

// Nothing that could end the line early or be read as markup or a line separator by a log viewer.
void requireOneSafeLine(std::string_view record) {
  requireProperty(record.ends_with('\n'), "the record ends in a line feed");
  const std::string_view line = record.substr(0, record.size() - 1);
  for (const char c : line) {
    requireProperty(static_cast<unsigned char>(c) >= 0x20, "no control character in the line");
    requireProperty(c != '<' && c != '>' && c != '&', "no bare < > &");
  }
  requireProperty(text::isValidUtf8(line), "the line is valid UTF-8");
  requireProperty(
      line.find("\u2028") == std::string_view::npos && line.find("\u2029") == std::string_view::npos,
      "no bare line or paragraph separator");
}

const config::JsonValue& stringMember(const config::JsonValue& record, std::string_view name) {
  const config::JsonValue* member = record.find(name);
  requireProperty(member != nullptr && member->isString(), "the record has its text members");
  return *member;
}

}  // namespace
}  // namespace tarnwick::logging

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::logging;
  using namespace std::chrono;
  using tarnwick::fuzz::requireProperty;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const Level level = input.starts_with('e') ? Level::Error : Level::Info;
  if (!input.empty()) input.remove_prefix(1);
  const local_seconds time{seconds{tarnwick::fuzz::wrapInto(
      tarnwick::fuzz::takeInteger(input), kEarliest.time_since_epoch().count(), (kEnd - kEarliest).count())}};
  const std::string_view message = input;

  std::string record;
  appendRecord(record, level, message, time);
  requireOneSafeLine(record);

  const auto parsed = tarnwick::config::parseJson(record);
  requireProperty(parsed.has_value(), "the record is a JSON document");
  requireProperty(parsed->isObject() && parsed->asObject().size() == 3, "the record has three members");
  requireProperty(stringMember(*parsed, "level").asString() == (level == Level::Error ? "error" : "info"),
                  "the level reads back");
  requireProperty(stringMember(*parsed, "msg").asString() == tarnwick::text::replaceInvalidUtf8(message),
                  "the message reads back byte for byte");
  requireProperty(stringMember(*parsed, "time").asString() == expectedTime(time), "the time reads back");
  return 0;
}
