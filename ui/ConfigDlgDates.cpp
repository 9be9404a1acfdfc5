// The configuration dialog's one-time alarms and the end of a ringing nobody answers.
#include "ui/ConfigDlg.h"

#include <commctrl.h>

#include <iterator>
#include <string>

#include "alarm/ZoneRule.h"
#include "res/resource.h"
#include "settings/SettingReadings.h"

namespace {

SYSTEMTIME Today() {
  // Only the date fields are copied, so the time of day stays at midnight.
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  SYSTEMTIME today{};
  today.wYear = now.wYear;
  today.wMonth = now.wMonth;
  today.wDay = now.wDay;
  today.wDayOfWeek = now.wDayOfWeek;
  return today;
}

// Takes a day number of the kind DaysFromCivil makes and goes by way of milliseconds. The 64-bit
// parameter matters: day 20000 is 1,728,000,000,000 ms, far beyond 32 bits.
SYSTEMTIME DateOf(std::int64_t day) {
  SYSTEMTIME date = FromWallMs(day * kMsPerDay);
  date.wHour = date.wMinute = date.wSecond = date.wMilliseconds = 0;
  return date;
}

}  // namespace

void CConfigDlg::ShowAlarmDate(const AlarmEntry& entry) {
  HWND picker = GetDlgItem(IDC_ALARM_DATE);
  if (!picker) return;
  // One ticked weekday is enough to hide the picker; its range and date are still set below.
  const bool weekly = (entry.m_days & kEveryDayBits) != 0;
  // No date before today; asked afresh, so a dialog left open past midnight moves on.
  SYSTEMTIME range[2] = {Today(), {}};
  ::SendMessageW(picker, DTM_SETRANGE, GDTR_MIN, reinterpret_cast<LPARAM>(range));
  if (entry.HasDate()) {
    SYSTEMTIME date = DateOf(entry.m_date);
    ::SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&date));
  } else {
    // Its box unticked: an alarm with no weekday and no date, as the stored list has always
    // allowed. The date offered when it is ticked is today.
    SYSTEMTIME today = Today();
    ::SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&today));
    ::SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_NONE, 0);
  }
  ::ShowWindow(picker, weekly ? SW_HIDE : SW_SHOWNA);
}

void CConfigDlg::OnAlarmDateChange(NMHDR* header, LRESULT* result) {
  // Set ahead of the early returns, so each path answers the notification with 0.
  if (result) *result = 0;
  const int selected = SelectedAlarm();
  // A negative index means no alarm is selected, and m_alarms must not be indexed with it.
  if (!header || selected < 0) return;
  const auto* change = reinterpret_cast<const NMDATETIMECHANGE*>(header);
  AlarmEntry& entry = m_alarms[static_cast<std::size_t>(selected)];
  // While a weekday is ticked, the entry's date is left as it is.
  if (entry.m_days & kEveryDayBits) return;
  if (change->dwFlags == GDT_VALID)
    entry.m_date = static_cast<std::int32_t>(DaysFromCivil(change->st.wYear, change->st.wMonth, change->st.wDay));
  else
    entry.m_date = kNoDate;
  // The date has changed only in m_alarms so far; the list's text has to be brought in line.
  RefreshSelectedLabel();
}

void CConfigDlg::FillStopRinging() {
  HWND combo = GetDlgItem(IDC_STOP_RINGING);
  ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // Items are added in array order, because ShowStopRinging and ChosenStopRinging treat item i as
  // kStopRingingChoices[i].
  for (int minutes : kStopRingingChoices) {
    const std::wstring text = minutes == 0 ? L"never" : std::to_wstring(minutes) + L" minutes";
    ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  ::SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

void CConfigDlg::ShowStopRinging(int minutes) {
  // Minutes that match no choice select the first item, so ChosenStopRinging then returns that
  // choice instead.
  int index = 0;
  for (std::size_t i = 0; i < std::size(kStopRingingChoices); ++i)
    if (kStopRingingChoices[i] == minutes) index = static_cast<int>(i);
  ::SendDlgItemMessageW(m_hWnd, IDC_STOP_RINGING, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int CConfigDlg::ChosenStopRinging() const {
  const auto index = ::SendDlgItemMessageW(m_hWnd, IDC_STOP_RINGING, CB_GETCURSEL, 0, 0);
  // With nothing selected CB_GETCURSEL gives CB_ERR, which is -1, and the result is 0, the value
  // listed as "never".
  if (index < 0 || static_cast<std::size_t>(index) >= std::size(kStopRingingChoices)) return 0;
  return kStopRingingChoices[static_cast<std::size_t>(index)];
}
