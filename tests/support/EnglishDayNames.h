// Day names of an English locale, for tests that must not depend on the machine's locale.
#pragma once

#include "alarm/DayNames.h"

inline DayNames EnglishDayNames(int firstDayOfWeek = 0) {
  DayNames names;
  names.m_fullNames = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday"};
  names.m_shortNames = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
  names.m_firstDayOfWeek = firstDayOfWeek;
  return names;
}
