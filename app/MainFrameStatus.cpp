// The minute thread, the due check, and what the tray icon shows.
#include <cwchar>

#include "alarm/DayNames.h"
#include "app/MainFrame.h"

namespace {

constexpr std::int64_t kWakeAhead = kMsPerMinute;  // the computer wakes this long before an alarm
constexpr DWORD kPreflightEvery = 60 * 60 * 1000;  // ms between checks for problems before an alarm

}  // namespace

void CMainFrame::MinuteThreadProc() {
  // One check a minute. Each wait is measured afresh to the first millisecond of the next
  // minute, so a check lands just after the minute turns and nothing drifts. A resume or a
  // clock change cuts the wait short and the next one is measured again.
  DWORD lastPreflight = m_clock.TickCount();
  for (;;) {
    CheckDue();
    // The main thread looks for problems; this thread only keeps the hour.
    if (m_clock.TickCount() - lastPreflight >= kPreflightEvery) {
      lastPreflight = m_clock.TickCount();
      PostToFrame(WM_PREFLIGHT_DUE);
    }
    const std::int64_t intoMinute = MsIntoLocalMinute(m_clock.Zone(), m_clock.UtcNow());
    if (!m_clock.WaitOrWake(std::chrono::milliseconds(kMsPerMinute - intoMinute), m_stop, m_minuteWake)) return;
  }
}

void CMainFrame::CheckDue() {
  const UtcMs now = m_clock.UtcNow();
  DueCheck due;
  bool statusChanged;
  bool warmUp = false;
  {
    std::lock_guard scheduleLock(m_scheduleLock);
    std::lock_guard snoozeLock(m_snoozeLock);
    due = m_alarmClock.TakeDueAlarm(m_schedule, SnoozeState{m_snoozing, m_snoozeAlarm}, m_alarmEnabled, now);
    if (due.dropSnooze) m_snoozing = false;
    const StatusKey key = StatusKeyOf(NextRingingsAt(now), now);
    statusChanged = !(key == m_statusKey);
    m_statusKey = key;
    // The player is made ready at the check a minute before the ringing's minute; asked once
    // per ringing.
    const std::optional<UtcMs> next =
        m_alarmEnabled ? m_alarmClock.NextRinging(m_schedule, SnoozeState{m_snoozing, m_snoozeAlarm}, now)
                       : std::nullopt;
    if (next && *next - kWarmStartLead <= now && m_warmAskedFor != next) {
      m_warmAskedFor = next;
      warmUp = true;
    }
  }
  // The balloon first: the ringing's dialog runs a modal loop.
  if (due.missed) PostToFrame(WM_ALARM_MISSED, due.missed->alarm.m_time);
  if (due.ring) PostToFrame(WM_ALARM_DUE);
  if (statusChanged) PostToFrame(WM_NEXT_ALARM_CHANGED);
  if (warmUp) PostToFrame(WM_WARM_START);
}

NextRingings CMainFrame::NextRingingsAt(UtcMs now) {
  std::lock_guard snoozeLock(m_snoozeLock);
  NextRingings next;
  next.alarm = m_alarmClock.NextAlarm(m_schedule, now);
  next.snooze = m_alarmClock.NextSnooze(SnoozeState{m_snoozing, m_snoozeAlarm}, now);
  return next;
}

CMainFrame::StatusKey CMainFrame::StatusKeyOf(const NextRingings& next, UtcMs now) const {
  StatusKey key;
  if (next.alarm) key.alarm = next.alarm->at;
  if (next.snooze) key.snooze = next.snooze->at;
  key.day = LocalDayNumber(m_alarmClock.Zone(), now);
  return key;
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
  std::optional<UtcMs> wakeAt;
  {
    const UtcMs now = m_clock.UtcNow();
    std::lock_guard scheduleLock(m_scheduleLock);
    const AlarmStatus status = CurrentStatus();
    const NextRingings next = NextRingingsAt(now);
    text = StatusText(status, next, ToLocal(m_alarmClock.Zone(), now), DayNames::Instance());
    m_statusKey = StatusKeyOf(next, now);
    if (status.alarmEnabled && m_wakeComputer) {
      if (next.alarm) wakeAt = next.alarm->at;
      if (next.snooze && (!wakeAt || next.snooze->at < *wakeAt)) wakeAt = next.snooze->at;
      if (wakeAt) *wakeAt -= kWakeAhead;
    }
  }
  text = TooltipWithProblems(text, ProblemTexts());
  {
    std::lock_guard trayLock(m_trayLock);
    m_tray.ChangeTip(text.c_str());
  }
  ArmWakeTimer(wakeAt);
}

void CMainFrame::ArmWakeTimer(std::optional<UtcMs> at) {
  if (m_armedWake && *m_armedWake == at) return;
  m_armedWake = at;
  m_power->ArmWakeTimer(at);
}

void CMainFrame::UpdateTrayIcon() {
  std::lock_guard scheduleLock(m_scheduleLock);
  const NextRingings next = NextRingingsAt(m_clock.UtcNow());
  const unsigned icon = TrayIconWithProblems(TrayIconFor(CurrentStatus(), next), !m_problems.empty());
  std::lock_guard trayLock(m_trayLock);
  m_tray.ChangeIcon(icon);
}

void CMainFrame::ShowBalloon(const std::wstring& text) {
  std::lock_guard trayLock(m_trayLock);
  m_tray.ShowBalloon(text.c_str(), L"Rousely");
}

LRESULT CMainFrame::OnNextAlarmChanged(WPARAM, LPARAM) {
  fw::ModalLoopScope busy;
  if (CoalescedWithALaterOne(WM_NEXT_ALARM_CHANGED)) return 1;
  UpdateStatusText();
  UpdateTrayIcon();
  WarmUpIfDue();
  return 1;
}

LRESULT CMainFrame::OnAlarmMissed(WPARAM time, LPARAM) {
  // Only the minute check posts this, with an alarm's time; anything else is no time of day.
  constexpr WPARAM kTimeBits = 0x7ff;
  if ((time & ~kTimeBits) != 0 || ((time >> 6) & 0x1f) > 23 || (time & 0x3f) > 59) return 1;
  AlarmEntry missed;
  missed.m_time = static_cast<std::uint16_t>(time);
  wchar_t text[64];
  std::swprintf(text, std::size(text), L"Missed alarm at %d:%02d", missed.Hour(), missed.Minute());
  ShowBalloon(text);
  return 1;
}

LRESULT CMainFrame::OnPowerBroadcast(WPARAM event, LPARAM) {
  if (event == PBT_APMRESUMEAUTOMATIC || event == PBT_APMRESUMESUSPEND) {
    // The first check after a resume comes now, not when the minute thread's wait ends.
    CheckDue();
    m_minuteWake.Raise();
  }
  return TRUE;
}

LRESULT CMainFrame::OnTimeChange(WPARAM, LPARAM) {
  CheckDue();
  m_minuteWake.Raise();
  return 0;
}

LRESULT CMainFrame::OnAlarmDue(WPARAM, LPARAM) {
  // Unanswered ringings stack, but only a few deep: the user already hears one, and a flood of
  // them (a sender gone wrong) would nest wake-up dialogs until closing took forever.
  if (m_keepAwakeDepth >= kMostRingingsAtOnce) return 1;
  // The system and the display stay on until the ringing is answered; nested ringings share it.
  if (m_keepAwakeDepth++ == 0) m_power->KeepAwake(true);
  struct Release {
    CMainFrame& frame;
    ~Release() {
      if (--frame.m_keepAwakeDepth == 0) frame.m_power->KeepAwake(false);
    }
  } release{*this};
  return RunAlarm();
}

void CMainFrame::OnCancelSnooze() {
  {
    std::lock_guard snoozeLock(m_snoozeLock);
    m_snoozing = false;
  }
  UpdateStatusText();
  WarmUpIfDue();
}

void CMainFrame::OnUpdateCancelSnooze(fw::CCmdUI* cmdUI) {
  std::lock_guard snoozeLock(m_snoozeLock);
  cmdUI->Enable(m_snoozing);
}
