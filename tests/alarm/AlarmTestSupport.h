#pragma once

#include <cstdint>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "alarm/AlarmEntry.h"
#include "alarm/WeekSchedule.h"

// Failure messages show entries as "7:00/be" (time, then the day byte in hex).
inline void PrintTo(const AlarmEntry& entry, std::ostream* os) {
  *os << entry.Hour() << ':' << std::setw(2) << std::setfill('0') << entry.Minute() << '/' << std::hex << std::setw(2)
      << static_cast<int>(entry.m_days) << std::dec << std::setfill(' ');
}

namespace alarm_test {

enum Weekday { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

inline constexpr std::uint8_t kMonday = 0x02;
inline constexpr std::uint8_t kTuesday = 0x04;
inline constexpr std::uint8_t kWednesday = 0x08;

inline SYSTEMTIME At(int dayOfWeek, int hour, int minute, int second = 0) {
  SYSTEMTIME t{};
  t.wYear = 2024;
  t.wMonth = 1;
  t.wDay = 1;
  t.wDayOfWeek = static_cast<WORD>(dayOfWeek);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return t;
}

inline std::string Clock(const AlarmEntry& entry) {
  std::ostringstream out;
  out << entry.Hour() << ':' << std::setw(2) << std::setfill('0') << entry.Minute();
  return out.str();
}

// A day list as clock times, for lists whose entries differ in time.
inline std::vector<std::string> Times(const WeekSchedule::DayList& list) {
  std::vector<std::string> times;
  for (const AlarmEntry& entry : list) times.push_back(Clock(entry));
  return times;
}

// Parses "h:mm" into an enabled entry on the given days.
inline AlarmEntry Enabled(const std::string& clock, std::uint8_t days) {
  const auto colon = clock.find(':');
  return AlarmEntry(std::stoi(clock.substr(0, colon)), std::stoi(clock.substr(colon + 1)), days, true);
}

}  // namespace alarm_test
