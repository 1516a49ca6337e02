/*
 * Turns the command line's arguments into a CalendarOptions, or into the text of an error.
 * parseCalendarOptions goes over the arguments twice: a first pass looks for --help and --version,
 * and a second reads options and expressions in order, using isOption to recognise an option and
 * optionValue to fetch its value. Mode-dependent defaults and the checks that span several
 * arguments wait until the second pass is done. parseFrom reads either form of FROM into a point
 * on the wall clock's nanosecond scale.
 */
#include "calendar/calendar_options.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "calendar/activation_list.h"
#include "schedule/zone_reader.h"
#include "text/ascii.h"

namespace tarnwick::calendar {
namespace {

// True for an empty text as well, so each caller tests for emptiness itself.
bool allDigits(std::string_view text) {
  for (char c : text) {
    if (!text::isAsciiDigit(c)) return false;
  }
  return true;
}

// A field of fixed width made of decimal digits only.
std::optional<int> fixedNumber(std::string_view text) {
  if (text.empty() || !allDigits(text)) return std::nullopt;
  int value = 0;
  // The result code can be ignored: the text is digits only and the callers pass at most four of
  // them, so the value fits an int.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// "YYYY-MM-DD HH:MM:SS", read in `zone` by the same rule the activation search uses for wall-clock fields.
std::optional<platform::WallTime> parseLocalFrom(std::string_view text, const time::TimeZone& zone) {
  // The length is tested first, so the fixed positions indexed here and cut out below all exist.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const auto year = fixedNumber(text.substr(0, 4));
  const auto month = fixedNumber(text.substr(5, 2));
  const auto day = fixedNumber(text.substr(8, 2));
  const auto hour = fixedNumber(text.substr(11, 2));
  const auto minute = fixedNumber(text.substr(14, 2));
  const auto second = fixedNumber(text.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  // Digits alone let through 2023-02-29 or month 13, which ok() refuses; a second of 60 is refused
  // too.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return toWallTime(schedule::ZoneReader(zone).locate(*year, *month, *day, *hour, *minute, *second).instant);
}

// "@UNIXSECONDS[.fraction]" with an optional "-" after the "@"; the fraction has at most nine digits, the
// resolution of the wall clock.
std::optional<platform::WallTime> parseUnixFrom(std::string_view text) {
  text.remove_prefix(1);
  const bool negative = text.starts_with('-');
  // The sign is set aside until the end so that it covers the fraction too: "-1.5" is 1.5 seconds
  // before the epoch.
  if (negative) text.remove_prefix(1);
  std::string_view whole = text;
  std::string_view fraction;
  if (const std::size_t point = text.find('.'); point != std::string_view::npos) {
    whole = text.substr(0, point);
    fraction = text.substr(point + 1);
    // The limit of nine also keeps the unsigned 9 - fraction.size() below from wrapping around.
    if (fraction.empty() || fraction.size() > 9 || !allDigits(fraction)) return std::nullopt;
  }
  if (whole.empty() || !allDigits(whole)) return std::nullopt;

  // The digits of both parts, the fraction made up to nine, are the count of nanoseconds; one beyond the
  // wall clock's range is the conversion's range error.
  std::string digits(whole);
  // For "1.5" the string grows from "1" to "15" to "1500000000", which is 1.5 seconds in
  // nanoseconds. Without a point the fraction is empty and nine zeros follow the whole seconds.
  digits += fraction;
  digits.append(9 - fraction.size(), '0');
  std::int64_t nanoseconds = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), nanoseconds).ec != std::errc{})
    return std::nullopt;
  // The digits hold no sign, so the parsed value is not negative and negating it cannot overflow.
  return platform::WallTime{std::chrono::nanoseconds{negative ? -nanoseconds : nanoseconds}};
}

// The value of "--name VALUE" or "--name=VALUE" at `arguments[index]`, moving `index` past it.
std::optional<std::string_view> optionValue(std::span<const std::string_view> arguments, std::size_t& index,
                                            std::string_view name) {
  // Needs an argument that isOption has matched to `name`: if it is not the bare name, an "="
  // follows the name and the value starts one past it, empty for "--count=".
  const std::string_view argument = arguments[index];
  if (argument == name) {
    if (index + 1 >= arguments.size()) return std::nullopt;
    return arguments[++index];
  }
  return argument.substr(name.size() + 1);
}

// What is wrong with the value of an option, said in one line.
std::string invalidValue(std::string_view option, std::string_view value, std::string_view expected) {
  std::string line = "invalid ";
  line += option;
  line += " \"";
  line += value;
  line += "\": expected ";
  line += expected;
  return line;
}

// The character after the name must be "=", or "--fromage" would pass for "--from".
bool isOption(std::string_view argument, std::string_view name) {
  return argument == name ||
         (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=');
}

}  // namespace

std::optional<platform::WallTime> parseFrom(std::string_view text, const time::TimeZone& zone) {
  if (text.starts_with('@')) return parseUnixFrom(text);
  return parseLocalFrom(text, zone);
}

std::expected<CalendarOptions, std::string> parseCalendarOptions(std::span<const std::string_view> arguments,
                                                                 const time::TimeZone& zone) {
  const std::unexpected<std::string> notValid{""};  // the usage lines say all there is to say
  CalendarOptions options;
  // --help returns at once, while --version only sets the command and lets the scan go on, so that
  // a later --help still wins.
  for (std::string_view argument : arguments) {
    if (argument == "--") break;
    if (argument == "--help") {
      options.command = Command::kShowHelp;
      return options;
    }
    if (argument == "--version") options.command = Command::kShowVersion;
  }
  if (options.command == Command::kShowVersion) return options;

  std::vector<std::string_view> expressions;
  // Stays empty until an option sets it, because the default depends on the mode, which is known
  // only after the last argument.
  std::optional<std::uint64_t> count;
  bool seconds = false;
  bool optionsEnded = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view argument = arguments[index];
    // A lone "-" counts as an expression, and after "--" so does everything, a second "--"
    // included.
    if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
      expressions.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--seconds") {
      seconds = true;
    } else if (isOption(argument, "--config")) {
      const std::optional<std::string_view> value = optionValue(arguments, index, "--config");
      if (!value || value->empty()) return notValid;
      options.command = Command::kCheckConfiguration;
      options.configFile = *value;
    } else if (isOption(argument, "--from")) {
      const std::optional<std::string_view> value = optionValue(arguments, index, "--from");
      if (!value) return notValid;
      options.from = parseFrom(*value, zone);
      if (!options.from) {
        return std::unexpected(invalidValue(
            "--from", *value,
            "YYYY-MM-DD HH:MM:SS or @UNIXSECONDS[.FRACTION] (a real time in the years 1678 to 2261)"));
      }
    } else if (isOption(argument, "--count")) {
      const std::optional<std::string_view> value = optionValue(arguments, index, "--count");
      if (!value) return notValid;
      std::uint64_t parsed = 0;
      // from_chars stops at the first character that is not a digit and would read "1.5" as 1, so
      // the whole text is checked first.
      if (value->empty() || !allDigits(*value) ||
          std::from_chars(value->data(), value->data() + value->size(), parsed).ec != std::errc{}) {
        return std::unexpected(invalidValue(
            "--count", *value,
            "a whole number from 0 to " + std::to_string(std::numeric_limits<std::uint64_t>::max())));
      }
      count = parsed;
    } else {
      return notValid;
    }
  }

  if (options.command == Command::kCheckConfiguration) {
    // The configuration chooses the model and holds the expressions.
    if (seconds || !expressions.empty()) return notValid;
    options.count = count.value_or(kConfigurationCount);
    return options;
  }
  if (expressions.size() != 1) return notValid;
  options.model = seconds ? schedule::Model::Seconds : schedule::Model::Standard;
  options.count = count.value_or(kExpressionCount);
  options.expression = expressions.front();
  return options;
}

}  // namespace tarnwick::calendar
