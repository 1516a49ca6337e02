#pragma once
// Dates of the proleptic Gregorian calendar as day numbers (days since 1 January 1970) and back, by Howard
// Hinnant's algorithms: eras of 400 years that start on 1 March, so that the leap day ends a year.

#include <cstdint>

namespace tarnwick::time {

struct CivilDate {
  std::int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

// The wall-clock fields of a local time. The year is as wide as its user needs: a text of any instant
// needs the whole range of the seconds, a search that never leaves a few years around now is faster with
// a narrower one.
template <typename Year>
struct BasicCivilTime {
  Year year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 4;  // 0 = Sunday
};

using CivilTime = BasicCivilTime<std::int64_t>;

// Division rounding towards minus infinity, for a positive divisor. Inlined with a constant divisor, it
// compiles to a multiplication.
constexpr std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

constexpr bool isLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The length of a month (1..12).
constexpr int daysInMonth(std::int64_t year, int month) {
  constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kLengths[month - 1];
}

// The day number of a date; the day may run past the end of its month (day 32 of January is 1 February).
constexpr std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = floorDivide(year, 400);
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

constexpr CivilDate civilFromDays(std::int64_t dayNumber) {
  const std::int64_t shifted = dayNumber + 719468;
  const std::int64_t era = floorDivide(shifted, 146097);
  // Within an era everything fits 32 unsigned bits, where division by a constant is cheapest.
  const auto dayOfEra = static_cast<std::uint32_t>(shifted - era * 146097);
  const std::uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::uint32_t monthIndex = (5 * dayOfYear + 2) / 153;
  CivilDate date;
  date.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  date.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  date.year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (date.month <= 2);
  return date;
}

// 0 = Sunday.
constexpr int weekdayOf(std::int64_t dayNumber) {
  // Day 0, 1 January 1970, was a Thursday.
  return static_cast<int>((dayNumber % 7 + 11) % 7);
}

}  // namespace tarnwick::time
