#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "alarm/SystemTime.h"

// Weekday bit of AlarmEntry::m_days, indexed by SYSTEMTIME::wDayOfWeek (0 = Sunday).
inline constexpr std::array<std::uint8_t, 7> DayBitTable{1, 2, 4, 8, 16, 32, 64};

inline constexpr std::uint8_t kAlarmEnabledBit = 0x80;
inline constexpr std::uint8_t kWeekdayBits = 0x3e;  // Monday to Friday
inline constexpr std::uint8_t kEveryDayBits = 0x7f;

// AlarmEntry::m_date of a weekly alarm.
inline constexpr std::int32_t kNoDate = INT32_MIN;

// One weekly alarm. m_time packs hour * 64 + minute, so comparing it orders by time of day.
struct AlarmEntry {
  std::uint16_t m_time = 0;
  std::uint8_t m_days = 0;  // bits 0-6: weekdays, Sunday first; bit 7: enabled
  // An alarm with no weekday may ring once, on this local date (days since 1970-01-01). Kept in
  // a value of its own beside "Alarms" (alarm/DateAlarms.h), so the 3-byte records keep their form.
  std::int32_t m_date = kNoDate;

  constexpr AlarmEntry() = default;
  constexpr AlarmEntry(int hour, int minute, std::uint8_t days, bool enabled)
      : m_time(PackTime(hour, minute)), m_days(static_cast<std::uint8_t>(days | (enabled ? kAlarmEnabledBit : 0))) {}

  // The entry for the minute and weekday of a clock reading.
  static AlarmEntry FromLocalTime(const SYSTEMTIME& now, bool enabled);

  constexpr void SetTime(int hour, int minute) { m_time = PackTime(hour, minute); }
  constexpr int Hour() const { return (m_time >> 6) & 0x1f; }
  constexpr int Minute() const { return m_time & 0x3f; }
  constexpr bool IsEnabled() const { return (m_days & kAlarmEnabledBit) != 0; }
  constexpr bool HasDate() const { return m_date != kNoDate; }

  // Rings at this minute on this weekday (a dated alarm: on this date); the enabled bit is not
  // looked at.
  bool IsDue(const SYSTEMTIME& now) const;

  constexpr bool operator==(const AlarmEntry& other) const = default;
  // Ordering is by time of day alone, so entries equal in time are not ordered either way.
  constexpr bool operator<(const AlarmEntry& other) const { return m_time < other.m_time; }
  constexpr bool operator>(const AlarmEntry& other) const { return m_time > other.m_time; }

 private:
  static constexpr std::uint16_t PackTime(int hour, int minute) {
    return static_cast<std::uint16_t>(((hour & 0x1f) << 6) | (minute & 0x3f));
  }
};

// The stored "Alarms" value: 3 bytes per alarm, the time word little-endian, then the day byte.
// A trailing partial record is dropped.
std::vector<AlarmEntry> DecodeAlarms(std::span<const std::uint8_t> stored);
std::vector<AlarmEntry> DecodeAlarms(const std::vector<std::uint8_t>& stored);
std::vector<std::uint8_t> EncodeAlarms(const std::vector<AlarmEntry>& alarms);
