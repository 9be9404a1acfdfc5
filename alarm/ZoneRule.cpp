/*
 * Converts between UTC instants and local clock readings with integer arithmetic on day numbers
 * and milliseconds. A reading is first flattened into wall milliseconds, and the zone's offset is
 * the distance from there to the instant. Instant to wall takes one offset lookup; the way back
 * tries two offsets and checks each, because a reading may occur twice or not at all. No state is
 * kept between calls.
 */
#include "alarm/ZoneRule.h"

namespace {

// Rounds down where plain division truncates, so times before 1970 land on the right day: -1 ms
// over a day gives -1, not 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct Civil {
  int year, month, day;
};

// The inverse of DaysFromCivil (the era-based algorithm for the proleptic Gregorian calendar).
Civil CivilFromDays(std::int64_t days) {
  // Counts from 1 March of year 0, so that a leap day comes last in its year.
  days += 719468;
  const std::int64_t era = FloorDiv(days, 146097);
  const std::int64_t doe = days - era * 146097;
  // Takes the leap days out before dividing, which keeps the result in 0..399: the era's last day,
  // 146096, gives 145999 / 365 = 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  return {static_cast<int>(yoe + era * 400 + (month <= 2)), month, day};
}

int DaysInMonth(int year, int month) {
  return static_cast<int>(DaysFromCivil(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) -
                          DaysFromCivil(year, month, 1));
}

// 1:00 UTC on the last Sunday of the month.
UtcMs LastSundayAtOneUtc(int year, int month) {
  const std::int64_t last = DaysFromCivil(year, month, DaysInMonth(year, month));
  const std::int64_t weekday = ((last + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
  return (last - weekday) * kMsPerDay + kMsPerHour;
}

// The n-th Sunday of the month (n from 1), as a day number.
std::int64_t NthSunday(int year, int month, int n) {
  const std::int64_t first = DaysFromCivil(year, month, 1);
  const std::int64_t weekday = ((first + 4) % 7 + 7) % 7;
  // The outer % 7 keeps a month that begins on Sunday from skipping a week. November 2024 began on
  // a Friday (5), so n = 1 gives the 3rd.
  return first + (7 - weekday) % 7 + 7 * (n - 1);
}

}  // namespace

std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2);
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::int64_t WallMs(const SYSTEMTIME& time) {
  return DaysFromCivil(time.wYear, time.wMonth, time.wDay) * kMsPerDay + time.wHour * kMsPerHour +
         time.wMinute * kMsPerMinute + time.wSecond * kMsPerSecond + time.wMilliseconds;
}

SYSTEMTIME FromWallMs(std::int64_t wallMs) {
  const std::int64_t days = FloorDiv(wallMs, kMsPerDay);
  // Never negative, thanks to the floor: -1 ms becomes 23:59:59.999 on 31 December 1969.
  std::int64_t rest = wallMs - days * kMsPerDay;
  const Civil date = CivilFromDays(days);
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(date.year);
  t.wMonth = static_cast<WORD>(date.month);
  t.wDay = static_cast<WORD>(date.day);
  t.wDayOfWeek = static_cast<WORD>(((days + 4) % 7 + 7) % 7);
  t.wHour = static_cast<WORD>(rest / kMsPerHour);
  rest %= kMsPerHour;
  t.wMinute = static_cast<WORD>(rest / kMsPerMinute);
  rest %= kMsPerMinute;
  t.wSecond = static_cast<WORD>(rest / kMsPerSecond);
  t.wMilliseconds = static_cast<WORD>(rest % kMsPerSecond);
  return t;
}

int EuZone::OffsetMinutesAt(UtcMs instant) const {
  // The UTC year will do: it differs from the local one only around New Year, far from both
  // changes.
  const int year = CivilFromDays(FloorDiv(instant, kMsPerDay)).year;
  const bool summer = instant >= LastSundayAtOneUtc(year, 3) && instant < LastSundayAtOneUtc(year, 10);
  return m_standard + (summer ? 60 : 0);
}

int NorthAmericaZone::OffsetMinutesAt(UtcMs instant) const {
  const int year = CivilFromDays(FloorDiv(instant, kMsPerDay)).year;
  const std::int64_t standard = m_standard * kMsPerMinute;
  // 2:00 standard time going forward, 2:00 daylight time (1:00 standard) going back.
  const UtcMs start = NthSunday(year, 3, 2) * kMsPerDay + 2 * kMsPerHour - standard;
  // With a standard offset of -300, summer runs from 7:00 UTC to 6:00 UTC on the two Sundays.
  const UtcMs end = NthSunday(year, 11, 1) * kMsPerDay + kMsPerHour - standard;
  return m_standard + (instant >= start && instant < end ? 60 : 0);
}

std::int64_t ToWallMs(const ZoneRule& zone, UtcMs instant) {
  return instant + zone.OffsetMinutesAt(instant) * kMsPerMinute;
}

SYSTEMTIME ToLocal(const ZoneRule& zone, UtcMs instant) { return FromWallMs(ToWallMs(zone, instant)); }

std::int64_t MsIntoLocalMinute(const ZoneRule& zone, UtcMs instant) {
  const std::int64_t wall = ToWallMs(zone, instant);
  return wall - FloorDiv(wall, kMsPerMinute) * kMsPerMinute;
}

std::int64_t LocalDayNumber(const ZoneRule& zone, UtcMs instant) {
  return FloorDiv(ToWallMs(zone, instant), kMsPerDay);
}

UtcMs FromLocal(const ZoneRule& zone, std::int64_t wallMs) {
  // The offsets in force a day either side cover any single change of the rule around it.
  const std::int64_t before = zone.OffsetMinutesAt(wallMs - kMsPerDay) * kMsPerMinute;
  const std::int64_t after = zone.OffsetMinutesAt(wallMs + kMsPerDay) * kMsPerMinute;
  // Named for the offset used, not for their order: in a gap, early is the later instant.
  const UtcMs early = wallMs - before, late = wallMs - after;
  const bool earlyFits = ToWallMs(zone, early) == wallMs;
  const bool lateFits = ToWallMs(zone, late) == wallMs;
  if (earlyFits && lateFits) return early < late ? early : late;  // a repeated reading: its first instant
  if (earlyFits) return early;
  if (lateFits) return late;
  // In the gap: find the first instant of the new offset between the two candidates.
  UtcMs low = early < late ? early : late, high = early < late ? late : early;
  const int newOffset = zone.OffsetMinutesAt(high);
  // low keeps the old offset and high the new one, so high ends on the change itself. For 2:30 on
  // 31 March 2024 in EuZone(60), the search runs between 0:30 and 1:30 UTC and returns 1:00 UTC.
  while (high - low > 1) {
    const UtcMs mid = low + (high - low) / 2;
    if (zone.OffsetMinutesAt(mid) == newOffset)
      high = mid;
    else
      low = mid;
  }
  return high;
}

UtcMs FromLocal(const ZoneRule& zone, const SYSTEMTIME& local) { return FromLocal(zone, WallMs(local)); }
