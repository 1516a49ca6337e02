/*
 * Turns counts of seconds and broken-down times into characters. A count goes through splitDays to
 * a day number and a second of that day; civilFromDays then gives the date and plain division the
 * clock fields. The writers chain: each starts where the one before stopped, so dropping a
 * returned position lets the next field overwrite the last. None of them checks the room left or
 * adds a terminating zero. writeTimeConversion and writeComposite call each other, and the tables
 * they read are constant.
 */
#include "time/time_text.h"

#include <array>

#include "time/civil_date.h"

namespace tarnwick::time {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// "00" to "99", two characters a number, so that a two-digit field is one copy.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

constexpr std::array<std::string_view, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                          "May",       "June",     "July",     "August",
                                                          "September", "October",  "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};

// A value of 0..99 as two digits.
char* writeTwoDigits(char* out, int value) {
  // There is no range check: a value below 0 or above 99 would read outside the table.
  out[0] = kDigitPairs[2 * value];
  out[1] = kDigitPairs[2 * value + 1];
  return out + 2;
}

// A minus sign for a negative value, then its digits, padded on the left with `pad` to at least `width`.
char* writeNumber(char* out, std::int64_t value, int width, char pad = '0') {
  if (value < 0) *out++ = '-';
  // Negated as unsigned, because the lowest 64-bit value has no positive counterpart in the signed
  // type.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // Twenty places hold the longest 64-bit magnitude. Digits come out lowest first and are copied
  // back in reverse; the loop runs at least once, so zero still gives a digit.
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The width counts digits and not the sign: -1 at width 4 becomes -0001.
  for (int padding = width - count; padding > 0; --padding) *out++ = pad;
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* writeYear(char* out, std::int64_t year) {
  // Two digit pairs cover 0 to 9999 only, 987 giving 09 and 87; other years need a sign or a fifth
  // digit and take the general writer.
  if (year < 0 || year > 9999) return writeNumber(out, year, 4);
  const int value = static_cast<int>(year);
  return writeTwoDigits(writeTwoDigits(out, value / 100), value % 100);
}

char* writeText(char* out, std::string_view text) {
  for (char c : text) *out++ = c;
  return out;
}

// Seconds counted from 1970-01-01 00:00:00 as a day number and the second of that day. Quotient and
// remainder are corrected apart, since the day's first second may lie below the range of the count.
struct DayAndSecond {
  std::int64_t dayNumber;
  int secondOfDay;
};

DayAndSecond splitDays(std::int64_t seconds) {
  std::int64_t dayNumber = seconds / kSecondsPerDay;
  std::int64_t secondOfDay = seconds % kSecondsPerDay;
  // Division rounds toward zero, so a negative count with a remainder lands one day late: -1 gives
  // day 0 and second -1, corrected to day -1 and second 86399.
  if (secondOfDay < 0) {
    --dayNumber;
    secondOfDay += kSecondsPerDay;
  }
  return {dayNumber, static_cast<int>(secondOfDay)};
}

// "YYYY-MM-DD HH:MM:SS" of seconds counted from 1970-01-01 00:00:00 on the clock that is read.
char* writeDateTimeOf(char* out, std::int64_t seconds) {
  const auto [dayNumber, secondOfDay] = splitDays(seconds);
  const CivilDate date = civilFromDays(dayNumber);
  out = writeYear(out, date.year);
  *out++ = '-';
  out = writeTwoDigits(out, date.month);
  *out++ = '-';
  out = writeTwoDigits(out, date.day);
  *out++ = ' ';
  out = writeTwoDigits(out, secondOfDay / 3600);
  *out++ = ':';
  out = writeTwoDigits(out, secondOfDay / 60 % 60);
  *out++ = ':';
  return writeTwoDigits(out, secondOfDay % 60);
}

// 1..366.
std::int64_t dayOfYear(const CivilTime& time) {
  // Counting from 1 January of the same year brings the leap day in by itself: 1 March 2024 lies
  // 60 days on and is day 61.
  return daysFromCivil(time.year, time.month, time.day) - daysFromCivil(time.year, 1, 1) + 1;
}

// The conversions that stand for several: their letters are conversions, anything else is copied.
char* writeComposite(char* out, std::string_view layout, const CivilTime& time) {
  for (char c : layout) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      // The recursion ends because the layouts passed in name single fields only; a layout holding
      // its own letter would not stop.
      out = writeTimeConversion(out, c, time);
    } else {
      *out++ = c;
    }
  }
  return out;
}

}  // namespace

CivilTime civilTimeOf(std::chrono::local_seconds time) {
  const auto [dayNumber, secondOfDay] = splitDays(time.time_since_epoch().count());
  const CivilDate date = civilFromDays(dayNumber);
  CivilTime civil;
  civil.year = date.year;
  civil.month = date.month;
  civil.day = date.day;
  civil.hour = secondOfDay / 3600;
  civil.minute = secondOfDay / 60 % 60;
  civil.second = secondOfDay % 60;
  civil.weekday = weekdayOf(dayNumber);
  return civil;
}

char* writeDateTime(char* out, std::chrono::local_seconds time) {
  return writeDateTimeOf(out, time.time_since_epoch().count());
}

char* writeZonedDateTime(char* out, std::chrono::sys_seconds instant, std::chrono::seconds offset) {
  out = writeDateTimeOf(out, (instant + offset).time_since_epoch().count());
  *out++ = ' ';
  *out++ = offset.count() < 0 ? '-' : '+';
  // The sign is already written from the full offset, so -2670 seconds give 44 minutes here and
  // read -0044. Taken from the whole minutes, the sign of -30 seconds would be lost.
  const std::int64_t wholeMinutes = (offset.count() < 0 ? -offset.count() : offset.count()) / 60;
  // Hours use the general writer because a large offset can pass 99, which the pair table does not
  // reach.
  out = writeNumber(out, wholeMinutes / 60, 2);
  return writeTwoDigits(out, static_cast<int>(wholeMinutes % 60));
}

char* writeTimeConversion(char* out, char conversion, const CivilTime& time) {
  // A negative year has a negative remainder, so it is lifted into 0..99. Year -1 gives 99 and the
  // century (-1 - 99) / 100 = -1, which keeps century * 100 plus these digits equal to the year.
  const std::int64_t yearInCentury = (time.year % 100 + 100) % 100;
  const int weekday = time.weekday;
  switch (conversion) {
    case 'Y':
      return writeYear(out, time.year);
    case 'y':
      return writeTwoDigits(out, static_cast<int>(yearInCentury));
    case 'C':
      return writeNumber(out, (time.year - yearInCentury) / 100, 2);
    case 'm':
      return writeTwoDigits(out, time.month);
    case 'd':
      return writeTwoDigits(out, time.day);
    case 'e':
      return writeNumber(out, time.day, 2, ' ');
    case 'j':
      return writeNumber(out, dayOfYear(time), 3);
    case 'H':
      return writeTwoDigits(out, time.hour);
    case 'I':
      return writeTwoDigits(out, time.hour % 12 == 0 ? 12 : time.hour % 12);
    case 'M':
      return writeTwoDigits(out, time.minute);
    case 'S':
      return writeTwoDigits(out, time.second);
    case 'p':
      return writeText(out, time.hour < 12 ? "AM" : "PM");
    case 'F':
      return writeComposite(out, "Y-m-d", time);
    case 'T':
      return writeComposite(out, "H:M:S", time);
    case 'D':
      return writeComposite(out, "m/d/y", time);
    case 'R':
      return writeComposite(out, "H:M", time);
    case 'b':
    case 'h':
      return writeText(out, kMonthNames[time.month - 1].substr(0, 3));
    case 'B':
      return writeText(out, kMonthNames[time.month - 1]);
    case 'a':
      return writeText(out, kWeekdayNames[weekday].substr(0, 3));
    case 'A':
      return writeText(out, kWeekdayNames[weekday]);
    case 'u':
      // Sunday is 0 in the weekday field and 7 here; 'w' below keeps the 0.
      return writeNumber(out, weekday == 0 ? 7 : weekday, 1);
    case 'w':
      return writeNumber(out, weekday, 1);
    case 'n':
      *out++ = '\n';
      return out;
    case 't':
      *out++ = '\t';
      return out;
    case '%':
      *out++ = '%';
      return out;
    default:
      return out;
  }
}

}  // namespace tarnwick::time
