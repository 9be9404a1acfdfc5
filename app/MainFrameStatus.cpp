// The minute thread, the due check, and what the tray icon shows.
#include "alarm/DayNames.h"
#include "app/MainFrame.h"

namespace {

constexpr std::chrono::milliseconds kMinute{60000};
constexpr unsigned kRealignEvery = 16;  // passes between re-alignments to the start of a minute
constexpr DWORD kPreflightEvery = 60 * 60 * 1000;  // ms between checks for problems before an alarm

}  // namespace

void CMainFrame::MinuteThreadProc() {
  // Waiting a fixed minute drifts later by the time each pass takes; every 16th pass waits to
  // the start of the next minute instead. Each minute gets exactly one check.
  std::uint8_t pass = 0;
  DWORD lastPreflight = m_clock.TickCount();
  for (;;) {
    CheckDue();
    // The main thread looks for problems; this thread only keeps the hour.
    if (m_clock.TickCount() - lastPreflight >= kPreflightEvery) {
      lastPreflight = m_clock.TickCount();
      PostToFrame(WM_PREFLIGHT_DUE);
    }
    std::chrono::milliseconds wait = kMinute;
    if (pass % kRealignEvery == 0) wait = std::chrono::milliseconds((60 - m_clock.LocalTime().wSecond) * 1000);
    if (!m_clock.Wait(wait, m_stop)) return;
    ++pass;
  }
}

void CMainFrame::CheckDue() {
  if (!m_alarmEnabled) return;
  const SYSTEMTIME now = m_clock.LocalTime();
  bool due;
  {
    std::lock_guard scheduleLock(m_scheduleLock);
    std::lock_guard snoozeLock(m_snoozeLock);
    due = TakeDueAlarm(m_schedule, m_snoozing, m_snoozeAlarm, now);
  }
  if (due) PostToFrame(WM_ALARM_DUE);
}

AlarmStatus CMainFrame::CurrentStatus() {
  AlarmStatus status;
  status.alarmEnabled = m_alarmEnabled;
  status.haveAlarms = m_haveAlarms;
  status.haveEnabledAlarms = m_haveEnabledAlarms;
  std::lock_guard snoozeLock(m_snoozeLock);
  status.snoozing = m_snoozing;
  status.snoozeAlarm = m_snoozeAlarm;
  return status;
}

void CMainFrame::UpdateStatusText() {
  std::wstring text;
  {
    const SYSTEMTIME now = m_clock.LocalTime();
    std::lock_guard scheduleLock(m_scheduleLock);
    text = StatusText(m_schedule, CurrentStatus(), now, DayNames::Instance());
  }
  text = TooltipWithProblems(text, ProblemTexts());
  std::lock_guard trayLock(m_trayLock);
  m_tray.ChangeTip(text.c_str());
}

void CMainFrame::UpdateTrayIcon() {
  const SYSTEMTIME now = m_clock.LocalTime();
  std::lock_guard scheduleLock(m_scheduleLock);
  const unsigned icon = TrayIconWithProblems(TrayIconFor(m_schedule, CurrentStatus(), now), !m_problems.empty());
  std::lock_guard trayLock(m_trayLock);
  m_tray.ChangeIcon(icon);
}

void CMainFrame::OnCancelSnooze() {
  {
    std::lock_guard snoozeLock(m_snoozeLock);
    m_snoozing = false;
  }
  UpdateStatusText();
}

void CMainFrame::OnUpdateCancelSnooze(fw::CCmdUI* cmdUI) {
  std::lock_guard snoozeLock(m_snoozeLock);
  cmdUI->Enable(m_snoozing);
}
