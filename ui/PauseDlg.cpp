/*
 * Asks for a date between tomorrow and kLongestPauseDays ahead: days counted from m_today become
 * calendar dates for the picker, and OK turns the picked date back into a day count for Chosen().
 */
#include "ui/PauseDlg.h"

#include <commctrl.h>

#include "alarm/DateAlarms.h"
#include "alarm/ZoneRule.h"
#include "res/resource.h"

namespace {

SYSTEMTIME DateOf(std::int64_t day) {
  SYSTEMTIME date = FromWallMs(day * kMsPerDay);
  date.wHour = date.wMinute = date.wSecond = date.wMilliseconds = 0;
  return date;
}

}  // namespace

CPauseDlg::CPauseDlg(fw::CWnd* parent, std::int64_t today) : fw::CDialog(IDD_PAUSE, parent), m_today(today) {}

BOOL CPauseDlg::OnInitDialog() {
  fw::CDialog::OnInitDialog();
  HWND picker = GetDlgItem(IDC_PAUSE_DATE);
  // Both ends are inclusive and match the check in OnOK; with m_today 100 the first day offered is
  // 101.
  SYSTEMTIME range[2] = {DateOf(m_today + 1), DateOf(m_today + kLongestPauseDays)};
  ::SendMessageW(picker, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range));
  SYSTEMTIME tomorrow = DateOf(m_today + 1);
  ::SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&tomorrow));
  ::SetFocus(picker);
  return FALSE;  // the focus is set
}

void CPauseDlg::OnOK() {
  SYSTEMTIME date{};
  if (::SendMessageW(GetDlgItem(IDC_PAUSE_DATE), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date)) == GDT_VALID) {
    const std::int64_t day = DaysFromCivil(date.wYear, date.wMonth, date.wDay);
    // The range holds it there already; a picker that let something else through gives no pause.
    if (day > m_today && day <= m_today + kLongestPauseDays) m_chosen = day;
  }
  // The dialog closes even when no day was accepted, so m_chosen can be empty after OK.
  fw::CDialog::OnOK();
}
