#include "ui/AlarmLabel.h"

#include <iomanip>
#include <sstream>

std::wstring AlarmLabel(const AlarmEntry& entry, const DayNames& names) {
  std::wostringstream text;
  if (!entry.IsEnabled()) text << L"(X) ";
  text << entry.Hour() << L':' << std::setw(2) << std::setfill(L'0') << entry.Minute() << L' ';

  const unsigned days = entry.m_days & kEveryDayBits;
  if (days == kEveryDayBits) {
    // A full week reads as a range that begins where the user's calendar begins.
    const int first = ((names.m_firstDayOfWeek % 7) + 7) % 7;
    text << names.m_shortNames[first] << L'-' << names.m_shortNames[(first + 6) % 7];
  } else if (days == kWeekdayBits) {
    text << names.m_shortNames[1] << L'-' << names.m_shortNames[5];
  } else {
    for (std::size_t day = 0; day < DayBitTable.size(); ++day)
      if (days & DayBitTable[day]) text << names.m_shortNames[day] << L' ';
  }

  std::wstring label = text.str();
  if (!label.empty() && label.back() == L' ') label.pop_back();
  return label;
}

std::wstring AlarmLabel(const AlarmEntry& entry) { return AlarmLabel(entry, DayNames::Instance()); }
