// Day names of an English locale, for tests that must not depend on the machine's locale.
#pragma once

#include "alarm/DayNames.h"

inline DayNames EnglishDayNames(int firstDayOfWeek = 0) {
  DayNames names;
  names.m_fullNames = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday"};
  names.m_shortNames = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
  names.m_firstDayOfWeek = firstDayOfWeek;
  names.m_shortMonths = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                         L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
  return names;
}
