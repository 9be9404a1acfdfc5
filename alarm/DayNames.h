#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <string>

// The user locale's weekday names, Sunday first, and its first day of the week (0 = Sunday).
// One process-wide table, built on first use and read on the main thread only.
class DayNames {
 public:
  // Answers one locale item, by its LCTYPE number, as text; empty when the item is unknown.
  using LocaleQuery = std::function<std::wstring(unsigned lcType)>;

  std::array<std::wstring, 7> m_fullNames;
  std::array<std::wstring, 7> m_shortNames;
  int m_firstDayOfWeek = 0;
  std::array<std::wstring, 12> m_shortMonths;  // January first

  // Builds a table from the locale items: the abbreviated names, the full names, then the
  // first day of the week.
  static DayNames FromLocale(const LocaleQuery& query);

  // The user locale on Windows; English names and a Sunday start elsewhere.
  static LocaleQuery UserLocaleQuery();

  static const DayNames& Instance();
  static void Destroy();

  // Replaces the process-wide table until the next Destroy.
  static void InstallForTesting(DayNames names);
};

// A local date (days since 1970-01-01) as the tray and the alarm list name it: "Tue 12 Jan".
std::wstring ShortDateText(std::int64_t day, const DayNames& names);
