/*
 * Turns wall-clock fields into an instant by trying the offset at the fields read as UTC, then at
 * most one other. Plain results take their date from the remembered day; the rest are read back
 * from the zone.
 */
#include "schedule/zone_reader.h"

namespace tarnwick::schedule {

using std::chrono::seconds;
using std::chrono::sys_seconds;

void ZoneReader::rememberDay(std::int64_t dayNumber) {
  const time::CivilDate date = time::civilFromDays(dayNumber);
  rememberDay(dayNumber, static_cast<int>(date.year), date.month, date.day);
}

void ZoneReader::rememberDay(std::int64_t dayNumber, int year, int month, int day) {
  dayNumber_ = dayNumber;
  date_.year = year;
  date_.month = month;
  date_.day = day;
  date_.weekday = time::weekdayOf(dayNumber);
}

WallInstant ZoneReader::locate(int year, int month, int day, int hour, int minute, int second) {
  const int monthIndex = month - 1;
  // Floor division carries months below 1 too: month 13 gives one year and month 1, month 0 gives
  // minus one year and month 12.
  const int carriedYears = static_cast<int>(time::floorDivide(monthIndex, 12));
  const int carriedYear = year + carriedYears;
  const int carriedMonth = monthIndex - carriedYears * 12 + 1;
  const std::int64_t dayNumber = time::daysFromCivil(carriedYear, carriedMonth, 1) + day - 1;
  const sys_seconds asIfUtc{
      seconds{dayNumber * kSecondsPerDay + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second}};

  const time::OffsetPeriod* period = &periodAt(asIfUtc);
  sys_seconds instant = asIfUtc - period->offset;
  bool exact = true;  // the zone shows the carried fields at the instant
  // For New York, 10 March 2024 02:30, the first offset of -5 h gives 07:30 UTC, past that
  // period's end at 07:00. The second, -4 h, gives 06:30, before its own period begins, so the
  // result is not exact.
  if (instant < period->begin || instant >= period->end) {
    period = &periodAt(instant);
    instant = asIfUtc - period->offset;
    exact = instant >= period->begin && instant < period->end;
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
