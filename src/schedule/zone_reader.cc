#include "schedule/zone_reader.h"

namespace tarnwick::schedule {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

// Division rounding towards minus infinity; the divisor is a constant so that it compiles to a
// multiplication.
template <std::int64_t kDivisor>
std::int64_t floorDivide(std::int64_t value) {
  const std::int64_t quotient = value / kDivisor;
  return (value % kDivisor < 0) ? quotient - 1 : quotient;
}

// Days since 1 January 1970 of a proleptic Gregorian date, and back (H. Hinnant's algorithms: eras of 400
// years starting on 1 March).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = floorDivide<400>(year);
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(std::int64_t dayNumber, WallFields& fields) {
  const std::int64_t shifted = dayNumber + 719468;
  const std::int64_t era = floorDivide<146097>(shifted);
  // Within an era everything fits 32 unsigned bits, where division by a constant is cheapest.
  const auto dayOfEra = static_cast<std::uint32_t>(shifted - era * 146097);
  const std::uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::uint32_t monthIndex = (5 * dayOfYear + 2) / 153;
  fields.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  fields.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  fields.year = static_cast<int>(yearOfEra + era * 400 + (fields.month <= 2));
}

int weekdayOf(std::int64_t dayNumber) {
  // Day 0, 1 January 1970, was a Thursday.
  return static_cast<int>((dayNumber % 7 + 11) % 7);
}

}  // namespace

int daysInMonth(int year, int month) {
  constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leapYear = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leapYear ? 29 : kLengths[month - 1];
}

void ZoneReader::rememberDay(std::int64_t dayNumber) {
  WallFields date;
  civilFromDays(dayNumber, date);
  rememberDay(dayNumber, date.year, date.month, date.day);
}

void ZoneReader::rememberDay(std::int64_t dayNumber, int year, int month, int day) {
  dayNumber_ = dayNumber;
  date_.year = year;
  date_.month = month;
  date_.day = day;
  date_.weekday = weekdayOf(dayNumber);
}

WallInstant ZoneReader::locate(int year, int month, int day, int hour, int minute, int second) {
  const int monthIndex = month - 1;
  const int carriedYears = static_cast<int>(floorDivide<12>(monthIndex));
  const int carriedYear = year + carriedYears;
  const int carriedMonth = monthIndex - carriedYears * 12 + 1;
  const std::int64_t dayNumber = daysFromCivil(carriedYear, carriedMonth, 1) + day - 1;
  const sys_seconds asIfUtc{
      seconds{dayNumber * kSecondsPerDay + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second}};

  sys_seconds instant = asIfUtc - periodAt(asIfUtc).offset;
  bool exact = true;  // the zone shows the carried fields at the instant
  if (instant < period_.begin || instant >= period_.end) {
    instant = asIfUtc - periodAt(instant).offset;
    exact = instant >= period_.begin && instant < period_.end;
  }

  // When the zone shows the fields asked for, only a day past the end of its month needs the calendar.
  const bool plainTime = hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
  if (!exact || !plainTime || day < 1 || day > daysInMonth(carriedYear, carriedMonth)) {
    return {instant, fieldsAt(instant)};
  }
  if (dayNumber != dayNumber_) rememberDay(dayNumber, carriedYear, carriedMonth, day);
  WallFields fields = date_;
  fields.hour = hour;
  fields.minute = minute;
  fields.second = second;
  return {instant, fields};
}

}  // namespace tarnwick::schedule
