#include "alarm/DayNames.h"

#include "alarm/ZoneRule.h"

#include <optional>
#include <utility>

namespace {

// LCTYPE numbers of the locale items read here. The abbreviated and full name runs both start
// at Monday, so Sunday is the seventh item of each.
constexpr unsigned kAbbrevDayNameMonday = 0x31;
constexpr unsigned kAbbrevDayNameSunday = 0x37;
constexpr unsigned kDayNameMonday = 0x2a;
constexpr unsigned kDayNameSunday = 0x30;
constexpr unsigned kFirstDayOfWeek = 0x100c;
constexpr unsigned kAbbrevMonthNameJanuary = 0x44;

std::optional<DayNames>& Table() {
  static std::optional<DayNames> table;
  return table;
}

void ReadNames(const DayNames::LocaleQuery& query, unsigned sundayItem, unsigned mondayItem,
               std::array<std::wstring, 7>& names) {
  names[0] = query(sundayItem);
  for (unsigned day = 1; day < names.size(); ++day) names[day] = query(mondayItem + day - 1);
}

// The locale counts from Monday (0) to Sunday (6); we count from Sunday. A failed query
// answers no digits and leaves the week starting on Sunday.
int SundayBasedFirstDay(const std::wstring& answer) {
  if (answer.empty() || answer[0] < L'0' || answer[0] > L'9') return 0;
  int value = 0;
  for (wchar_t c : answer) {
    if (c < L'0' || c > L'9') break;
    value = (value * 10 + (c - L'0')) % 7;  // reduced as it goes, so no digit count overflows
  }
  return (value + 1) % 7;
}

}  // namespace

DayNames DayNames::FromLocale(const LocaleQuery& query) {
  DayNames names;
  ReadNames(query, kAbbrevDayNameSunday, kAbbrevDayNameMonday, names.m_shortNames);
  ReadNames(query, kDayNameSunday, kDayNameMonday, names.m_fullNames);
  names.m_firstDayOfWeek = SundayBasedFirstDay(query(kFirstDayOfWeek));
  for (unsigned month = 0; month < names.m_shortMonths.size(); ++month)
    names.m_shortMonths[month] = query(kAbbrevMonthNameJanuary + month);
  return names;
}

std::wstring ShortDateText(std::int64_t day, const DayNames& names) {
  const SYSTEMTIME t = FromWallMs(day * kMsPerDay);
  const int weekday = static_cast<int>(((day + 4) % 7 + 7) % 7);
  std::wstring text = names.m_shortNames[static_cast<std::size_t>(weekday)];
  text += L' ';
  text += std::to_wstring(t.wDay);
  if (t.wMonth >= 1 && t.wMonth <= 12) {
    text += L' ';
    text += names.m_shortMonths[t.wMonth - 1u];
  }
  return text;
}

const DayNames& DayNames::Instance() {
  std::optional<DayNames>& table = Table();
  if (!table) table = FromLocale(UserLocaleQuery());
  return *table;
}

void DayNames::Destroy() { Table().reset(); }

void DayNames::InstallForTesting(DayNames names) { Table() = std::move(names); }

#ifndef _WIN32
// Without Windows there is no user locale to ask: the native build speaks English.
DayNames::LocaleQuery DayNames::UserLocaleQuery() {
  return [](unsigned lcType) -> std::wstring {
    static const std::array<const wchar_t*, 7> full{L"Monday", L"Tuesday",  L"Wednesday", L"Thursday",
                                                    L"Friday", L"Saturday", L"Sunday"};
    static const std::array<const wchar_t*, 7> abbrev{L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat", L"Sun"};
    if (lcType >= kDayNameMonday && lcType <= kDayNameSunday) return full[lcType - kDayNameMonday];
    if (lcType >= kAbbrevDayNameMonday && lcType <= kAbbrevDayNameSunday) return abbrev[lcType - kAbbrevDayNameMonday];
    static const std::array<const wchar_t*, 12> months{L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                                       L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    if (lcType >= kAbbrevMonthNameJanuary && lcType < kAbbrevMonthNameJanuary + 12)
      return months[lcType - kAbbrevMonthNameJanuary];
    if (lcType == kFirstDayOfWeek) return L"6";  // Sunday, in the locale's Monday-based count
    return {};
  };
}
#endif
