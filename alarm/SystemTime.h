#pragma once

// The clock reading the alarm code works on. Windows builds take the real SYSTEMTIME; the
// native test build gets a field-for-field stand-in so the schedule logic compiles without it.
#ifdef _WIN32
#include <windows.h>
#else
using WORD = unsigned short;

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
#endif
