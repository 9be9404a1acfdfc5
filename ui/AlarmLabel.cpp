#include "ui/AlarmLabel.h"

std::wstring AlarmLabel(const AlarmEntry& entry, const DayNames& names) {
  // Put together by hand: a string stream would link the C++ library's whole locale machinery
  // into the program for this one label.
  std::wstring text;
  if (!entry.IsEnabled()) text += L"(X) ";
  text += std::to_wstring(entry.Hour());
  text += entry.Minute() < 10 ? L":0" : L":";
  text += std::to_wstring(entry.Minute());
  text += L' ';

  const unsigned days = entry.m_days & kEveryDayBits;
  if (!days && entry.HasDate()) {
    text += ShortDateText(entry.m_date, names);
  } else if (days == kEveryDayBits) {
    // A full week reads as a range that begins where the user's calendar begins.
    const int first = ((names.m_firstDayOfWeek % 7) + 7) % 7;
    text += names.m_shortNames[first] + L'-' + names.m_shortNames[(first + 6) % 7];
  } else if (days == kWeekdayBits) {
    text += names.m_shortNames[1] + L'-' + names.m_shortNames[5];
  } else {
    for (std::size_t day = 0; day < DayBitTable.size(); ++day)
      if (days & DayBitTable[day]) text += names.m_shortNames[day] + L' ';
  }

  if (!text.empty() && text.back() == L' ') text.pop_back();
  return text;
}

std::wstring AlarmLabel(const AlarmEntry& entry) { return AlarmLabel(entry, DayNames::Instance()); }
