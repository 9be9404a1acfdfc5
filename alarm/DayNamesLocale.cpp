#include "alarm/DayNames.h"

#include <windows.h>

#include <array>
#include <cwchar>

DayNames::LocaleQuery DayNames::UserLocaleQuery() {
  return [](unsigned lcType) -> std::wstring {
    std::array<wchar_t, 1024> buffer{};
    // The user's locale is asked afresh for every item; a failed call leaves the buffer
    // empty, which gives an empty answer.
    GetLocaleInfoW(GetUserDefaultLCID(), static_cast<LCTYPE>(lcType), buffer.data(), static_cast<int>(buffer.size()));
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
  };
}
