// The expression parser: zone prefix, descriptors, and the field syntax of elements, ranges, steps and names.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/zone_database.h"
#include "schedule/duration.h"
#include "schedule/schedule.h"
#include "schedule/zone_lookup.h"
#include "text/ascii.h"
#include "text/lowercase.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace tarnwick::schedule {
namespace {

using platform::Error;

// The text must be stored in lower case, because findName lowers its input and then compares for
// exact equality.
struct Name {
  std::string_view text;
  int value;
};

// Values start at 1 because they become bit numbers directly, so "jan" ends up as bit 1 of the
// month set. findName hands out pointers into this table.
constexpr std::array<Name, 12> kMonthNames{{{"jan", 1},
                                            {"feb", 2},
                                            {"mar", 3},
                                            {"apr", 4},
                                            {"may", 5},
                                            {"jun", 6},
                                            {"jul", 7},
                                            {"aug", 8},
                                            {"sep", 9},
                                            {"oct", 10},
                                            {"nov", 11},
                                            {"dec", 12}}};
// Sunday is 0, in step with the day-of-week bounds of 0 to 6, so a plain 7 is refused rather than
// read as Sunday.
constexpr std::array<Name, 7> kDayNames{
    {{"sun", 0}, {"mon", 1}, {"tue", 2}, {"wed", 3}, {"thu", 4}, {"fri", 5}, {"sat", 6}}};

// Both limits are inclusive. They must stay within 0 to 63, since every accepted value is used as
// a bit position in a 64-bit word.
struct FieldBounds {
  std::int64_t lowest;
  std::int64_t highest;
  const Name* names;  // null when the field takes no names
  std::size_t nameCount;
};

constexpr FieldBounds kSecondBounds{0, 59, nullptr, 0};
constexpr FieldBounds kMinuteBounds{0, 59, nullptr, 0};
constexpr FieldBounds kHourBounds{0, 23, nullptr, 0};
constexpr FieldBounds kDayOfMonthBounds{1, 31, nullptr, 0};
constexpr FieldBounds kMonthBounds{1, 12, kMonthNames.data(), kMonthNames.size()};
constexpr FieldBounds kDayOfWeekBounds{0, 6, kDayNames.data(), kDayNames.size()};

// One field's value set as bits (bit N for value N) and its star flag.
struct FieldValues {
  // Zero means that no value matches. A field made up of commas alone leaves it so and is still
  // accepted.
  std::uint64_t bits = 0;
  // Set once an element is "*" or "?" with a step no larger than 1. fieldSchedule passes it on for
  // the two day fields only.
  bool star = false;
};

// Intersects "all bits up to highest" with "all bits from lowest". For 1 to 3, the right shift by
// 60 leaves 0b1111, the left shift by 1 clears bit 0, and the result is 0b1110. Needs 0 <= lowest
// <= highest <= 63, because a shift outside 0 to 63 is undefined.
std::uint64_t rangeBits(std::int64_t lowest, std::int64_t highest) {
  return (~std::uint64_t{0} >> (63 - highest)) & (~std::uint64_t{0} << lowest);
}

// The returned std::unexpected converts to any std::expected with this error type, so functions
// with different results can all use it.
std::unexpected<Error> refuse(std::string text) { return std::unexpected(Error{std::move(text)}); }

// A decimal integer with an optional sign, within the range of a signed 32-bit integer.
std::expected<std::int64_t, Error> parseInteger(std::string_view text) {
  // The sign is cut from this copy of the view, while `text` stays whole for the messages.
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  bool syntaxOk = !digits.empty();
  bool tooLarge = false;
  std::int64_t magnitude = 0;
  // 2^31 is the largest magnitude a negative value may have. The positive limit is one less and is
  // checked after the loop.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      syntaxOk = false;
      break;
    }
    // Adding stops once the limit is passed, so the 64-bit magnitude cannot overflow however many
    // digits follow. The loop itself goes on, so that a bad character further along is still
    // found: "99999999999x" is invalid syntax, not out of range.
    if (!tooLarge) {
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > kLimit) tooLarge = true;
    }
  }
  const auto failure = [&](std::string_view reason) {
    return refuse("failed to parse int from " + std::string(text) + ": parsing \"" + std::string(text) +
                  "\": " + std::string(reason));
  };
  if (!syntaxOk) return failure("invalid syntax");
  // "2147483648" fails here, while "-2147483648" passes and is then refused by parseCount as
  // negative.
  if (tooLarge || (!negative && magnitude == kLimit)) return failure("value out of range");
  return negative ? -magnitude : magnitude;
}

// A number that must not be negative (a step, or a start or end that is not a name).
std::expected<std::int64_t, Error> parseCount(std::string_view text) {
  auto value = parseInteger(text);
  if (!value) return value;
  // "-0" passes, since its value is 0. The message gives the parsed value and then the text as
  // written, so "-05" appears as (-5) and -05.
  if (*value < 0) {
    return refuse("negative number (" + std::to_string(*value) + ") not allowed: " + std::string(text));
  }
  return value;
}

// Names are three letters, looked up after lower-casing; only a non-ASCII text needs the full mapping.
const Name* findName(std::string_view text, const FieldBounds& bounds) {
  // A null result is not an error: parseBound then tries the text as a number.
  if (bounds.names == nullptr) return nullptr;
  // The ASCII path works in this small buffer and needs no string. Both buffers are declared out
  // here because `key` is a view into one of them and is read after the branches end.
  std::array<char, 3> ascii{};
  std::string lowered;
  std::string_view key;
  bool plainAscii = true;
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and would
  // pass as ASCII.
  for (char c : text) plainAscii = plainAscii && static_cast<unsigned char>(c) < 0x80;
  if (plainAscii) {
    // This check also guards the loop below, which writes one buffer element per input character.
    if (text.size() != ascii.size()) return nullptr;
    for (std::size_t i = 0; i < text.size(); ++i) ascii[i] = text::toAsciiLower(text[i]);
    key = std::string_view(ascii.data(), ascii.size());
  } else {
    lowered = text::lowerUtf8(text);
    key = lowered;
  }
  for (std::size_t i = 0; i < bounds.nameCount; ++i) {
    if (bounds.names[i].text == key) return &bounds.names[i];
  }
  return nullptr;
}

std::expected<std::int64_t, Error> parseBound(std::string_view text, const FieldBounds& bounds) {
  // Names go first. Anything that is not a name falls through to the number parser, so "monday" is
  // reported as a failed integer.
  if (const Name* name = findName(text, bounds)) return name->value;
  return parseCount(text);
}

// Adds one element such as "1-10/3" to the set. `values` is changed only after every check has
// passed, so a refused element leaves it as it was.
std::expected<void, Error> parseElement(std::string_view element, const FieldBounds& bounds,
                                        FieldValues& values) {
  // "1-10/3" splits into the range "1-10", the start "1" and the step "3". With no slash or hyphen
  // the position is npos, and substr then takes the whole text.
  const std::size_t firstSlash = element.find('/');
  const std::string_view rangePart = element.substr(0, firstSlash);
  const std::size_t firstHyphen = rangePart.find('-');
  const std::string_view startText = rangePart.substr(0, firstHyphen);

  std::int64_t start = 0;
  std::int64_t end = 0;
  bool star = false;
  // For a star, nothing after a hyphen is read, so "*-5" gives the same set as "*".
  if (startText == "*" || startText == "?") {
    start = bounds.lowest;
    end = bounds.highest;
    star = true;
  } else {
    auto parsedStart = parseBound(startText, bounds);
    if (!parsedStart) return std::unexpected(parsedStart.error());
    // A single value is a range of one, unless a hyphen or a step moves the end.
    start = end = *parsedStart;
    if (firstHyphen != std::string_view::npos) {
      const std::string_view endText = rangePart.substr(firstHyphen + 1);
      // Tested after the start has been parsed, so "x-2-3" complains about "x". It also keeps a
      // minus sign out of the end value.
      if (endText.find('-') != std::string_view::npos) {
        return refuse("too many hyphens: " + std::string(element));
      }
      auto parsedEnd = parseBound(endText, bounds);
      if (!parsedEnd) return std::unexpected(parsedEnd.error());
      end = *parsedEnd;
    }
  }

  std::int64_t step = 1;
  if (firstSlash != std::string_view::npos) {
    const std::string_view stepText = element.substr(firstSlash + 1);
    if (stepText.find('/') != std::string_view::npos) {
      return refuse("too many slashes: " + std::string(element));
    }
    auto parsedStep = parseCount(stepText);
    if (!parsedStep) return std::unexpected(parsedStep.error());
    step = *parsedStep;
    // "N/step" runs from N to the end of the field.
    if (firstHyphen == std::string_view::npos) end = bounds.highest;
    if (step > 1) star = false;
  }

  // The order of these checks decides which message wins: "5-3/0" is reported as a reversed range,
  // not as a zero step. Together they keep start and end inside the bounds, which the shifts below
  // depend on.
  if (start < bounds.lowest) {
    return refuse("beginning of range (" + std::to_string(start) + ") below minimum (" +
                  std::to_string(bounds.lowest) + "): " + std::string(element));
  }
  if (end > bounds.highest) {
    return refuse("end of range (" + std::to_string(end) + ") above maximum (" +
                  std::to_string(bounds.highest) + "): " + std::string(element));
  }
  if (start > end) {
    return refuse("beginning of range (" + std::to_string(start) + ") beyond end of range (" +
                  std::to_string(end) + "): " + std::string(element));
  }
  // A zero step would keep the loop below from ever ending.
  if (step == 0) return refuse("step of range should be a positive number: " + std::string(element));

  if (step == 1) {
    values.bits |= rangeBits(start, end);
  } else {
    // "1-10/3" sets bits 1, 4, 7 and 10. With the largest step, about 2^31, the 64-bit counter
    // still cannot overflow before it passes the end.
    for (std::int64_t value = start; value <= end; value += step) values.bits |= std::uint64_t{1} << value;
  }
  // One star element is enough: "*,5" keeps the flag.
  values.star = values.star || star;
  return {};
}

std::expected<FieldValues, Error> parseField(std::string_view field, const FieldBounds& bounds) {
  FieldValues values;
  std::size_t begin = 0;
  // The comparison includes the size so that a text ending in a comma takes one more, empty turn.
  // Without another comma, `begin` becomes size + 1 and the loop ends.
  while (begin <= field.size()) {
    std::size_t comma = field.find(',', begin);
    if (comma == std::string_view::npos) comma = field.size();
    // Empty stretches between commas are skipped, so ",5,,6" means 5 and 6.
    if (comma > begin) {
      auto parsed = parseElement(field.substr(begin, comma - begin), bounds, values);
      if (!parsed) return std::unexpected(parsed.error());
    }
    begin = comma + 1;
  }
  return values;
}

// Calls `visit` with each run of non-white-space text, in order.
template <typename Visit>
void forEachField(std::string_view text, Visit&& visit) {
  std::size_t offset = 0;
  // npos means that the scan is currently between fields.
  std::size_t fieldBegin = std::string_view::npos;
  while (offset < text.size()) {
    const text::DecodedCodePoint decoded = text::decodeUtf8At(text, offset);
    // Bytes that do not decode count as field text, so they reach the number parser and are
    // refused there by name.
    if (decoded.valid && text::isWhiteSpace(decoded.codePoint)) {
      if (fieldBegin != std::string_view::npos) visit(text.substr(fieldBegin, offset - fieldBegin));
      fieldBegin = std::string_view::npos;
    } else if (fieldBegin == std::string_view::npos) {
      fieldBegin = offset;
    }
    offset += decoded.length;
  }
  // A field that runs to the end of the text has no white space after it to trigger the call
  // above.
  if (fieldBegin != std::string_view::npos) visit(text.substr(fieldBegin));
}

// The fields of a text in brackets, separated by single spaces: "[a b c]".
std::string bracketedFields(std::string_view text) {
  std::string list = "[";
  bool firstField = true;
  forEachField(text, [&](std::string_view field) {
    if (!firstField) list += ' ';
    list += field;
    firstField = false;
  });
  list += ']';
  return list;
}

// The schedule of six fields' values, in the order second, minute, hour, day of month, month, day of week.
FieldSchedule fieldSchedule(const std::array<FieldValues, 6>& values, const time::TimeZone* zone) {
  // Star flags of the other four fields are dropped here. The zone is kept as a pointer, so it
  // must outlive the schedule.
  FieldSchedule schedule;
  schedule.seconds = values[0].bits;
  schedule.minutes = values[1].bits;
  schedule.hours = values[2].bits;
  schedule.daysOfMonth = values[3].bits;
  schedule.months = values[4].bits;
  schedule.daysOfWeek = values[5].bits;
  schedule.dayOfMonthStar = values[3].star;
  schedule.dayOfWeekStar = values[5].star;
  schedule.zone = zone;
  return schedule;
}

// Names must match exactly, including case and trailing white space.
std::expected<Schedule, Error> parseDescriptor(std::string_view descriptor, const time::TimeZone* zone) {
  // Bit 0 stands for value 0, hence the 1. `first` is bit 1, the lowest day of month and month.
  const FieldValues zero{1, false};
  const FieldValues first{std::uint64_t{1} << 1, false};
  const FieldValues everyHour{rangeBits(0, 23), true};
  const FieldValues everyDay{rangeBits(1, 31), true};
  const FieldValues everyMonth{rangeBits(1, 12), true};
  const FieldValues everyWeekday{rangeBits(0, 6), true};
  if (descriptor == "@yearly" || descriptor == "@annually") {
    return fieldSchedule({zero, zero, zero, first, first, everyWeekday}, zone);
  }
  if (descriptor == "@monthly")
    return fieldSchedule({zero, zero, zero, first, everyMonth, everyWeekday}, zone);
  // The last `zero` is Sunday, and its star flag is off while the day of month keeps its own.
  if (descriptor == "@weekly") return fieldSchedule({zero, zero, zero, everyDay, everyMonth, zero}, zone);
  if (descriptor == "@daily" || descriptor == "@midnight") {
    return fieldSchedule({zero, zero, zero, everyDay, everyMonth, everyWeekday}, zone);
  }
  if (descriptor == "@hourly") {
    return fieldSchedule({zero, zero, everyHour, everyDay, everyMonth, everyWeekday}, zone);
  }

  // The trailing space is part of the prefix, so "@every" alone or followed by a tab is an
  // unrecognized descriptor.
  constexpr std::string_view kEvery = "@every ";
  if (descriptor.starts_with(kEvery)) {
    auto duration = parseDuration(descriptor.substr(kEvery.size()));
    if (!duration) {
      return refuse("failed to parse duration " + std::string(descriptor) + ": " + duration.error().text);
    }
    // A delay is whole seconds and never shorter than one second.
    const auto delay = *duration < std::chrono::seconds{1}
                           ? std::chrono::seconds{1}
                           : std::chrono::duration_cast<std::chrono::seconds>(*duration);
    // The zone is not passed on, so a zone prefix does not change a constant delay.
    return ConstantDelaySchedule{delay};
  }
  return refuse("unrecognized descriptor: " + std::string(descriptor));
}

}  // namespace

std::expected<Schedule, Error> parseSchedule(std::string_view expression, Model model) {
  if (expression.empty()) return refuse("empty spec string");

  const time::TimeZone* zone = &platform::localZone();
  std::string_view rest = expression;
  // Matched at the very start and by exact case: " TZ=UTC ..." or "tz=UTC ..." is taken as
  // ordinary fields.
  if (expression.starts_with("TZ=") || expression.starts_with("CRON_TZ=")) {
    const std::size_t nameBegin = expression.find('=') + 1;
    // Only a plain space ends the name. In "TZ=UTC\t0 9 * * *" the name is "UTC\t0".
    const std::size_t space = expression.find(' ');
    const std::string_view name = expression.substr(
        nameBegin, space == std::string_view::npos ? std::string_view::npos : space - nameBegin);
    auto found = lookupZone(name);
    // Looked up before the check for a missing schedule, so "TZ=Nowhere" is reported as an unknown
    // zone.
    if (!found) return refuse("provided bad location " + std::string(name) + ": " + found.error().text);
    if (space == std::string_view::npos) {
      return refuse("provided bad location " + std::string(name) + ": no schedule after the time zone name");
    }
    zone = *found;
    // Trimming happens on this path only. Without a prefix, " @daily" keeps its leading space and
    // is counted as one field.
    rest = text::trimWhiteSpace(expression.substr(space));
  }

  // Descriptors are handled before the model is looked at, so both models accept the same ones.
  if (rest.starts_with('@')) return parseDescriptor(rest, zone);

  const std::size_t expected = model == Model::Seconds ? 6 : 5;
  std::array<std::string_view, 6> fields{};
  std::size_t found = 0;
  forEachField(rest, [&](std::string_view field) {
    // Counting goes on past the sixth field, without storing it, so that the message can give the
    // real number.
    if (found < fields.size()) fields[found] = field;
    ++found;
  });
  if (found != expected) {
    return refuse("expected exactly " + std::to_string(expected) + " fields, found " + std::to_string(found) +
                  ": " + bracketedFields(rest));
  }

  std::array<std::string_view, 6> placed{};
  if (model == Model::Seconds) {
    placed = fields;
  } else {
    // Standard expressions fire at second 0. "30 8 * * *" becomes "0", "30", "8", "*", "*", "*",
    // so one loop serves both models.
    placed[0] = "0";
    for (std::size_t i = 0; i < 5; ++i) placed[i + 1] = fields[i];
  }
  // The order must match both `placed` and the indexes that fieldSchedule reads.
  constexpr std::array<const FieldBounds*, 6> kBounds{&kSecondBounds,     &kMinuteBounds, &kHourBounds,
                                                      &kDayOfMonthBounds, &kMonthBounds,  &kDayOfWeekBounds};
  std::array<FieldValues, 6> values{};
  for (std::size_t i = 0; i < placed.size(); ++i) {
    auto parsed = parseField(placed[i], *kBounds[i]);
    if (!parsed) return std::unexpected(parsed.error());
    values[i] = *parsed;
  }

  return fieldSchedule(values, zone);
}

// Parses as the overload above does, then sets the flag on a constant delay in place. Field
// schedules and errors come back unchanged.
std::expected<Schedule, Error> parseSchedule(std::string_view expression, Model model,
                                             bool delaysOnEpochMultiples) {
  std::expected<Schedule, Error> schedule = parseSchedule(expression, model);
  if (schedule) {
    if (auto* constant = std::get_if<ConstantDelaySchedule>(&*schedule)) {
      constant->onEpochMultiples = delaysOnEpochMultiples;
    }
  }
  return schedule;
}

}  // namespace tarnwick::schedule
