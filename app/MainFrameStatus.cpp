// The minute thread, the due check, and what the tray icon shows.
#include <algorithm>
#include <cwchar>

#include "alarm/DateAlarms.h"
#include "alarm/DayNames.h"
#include "app/MainFrame.h"
#include "base/wruntime_error.h"
#include "settings/Settings.h"

namespace {

constexpr std::int64_t kWakeAhead = kMsPerMinute;  // the computer wakes this long before an alarm
constexpr DWORD kPreflightEvery = 60 * 60 * 1000;  // ms between checks for problems before an alarm

// Windows 11 puts a new icon in the overflow under the arrow, where nobody sees it.
constexpr wchar_t kWhereTheIconIs[] =
    L"Rousely runs in the notification area. If its icon is hidden under the arrow (^) by the clock, "
    L"drag it onto the taskbar to keep it in view. Click it for your alarms.";

}  // namespace

void CMainFrame::MinuteThreadProc() {
  // One check a minute. Each wait is measured afresh to the first millisecond of the next
  // minute, so a check lands just after the minute turns and nothing drifts. A resume or a
  // clock change cuts the wait short and the next one is measured again. The check itself runs
  // on the main thread, which owns the alarm state; this thread only keeps time.
  DWORD lastPreflight = m_clock.TickCount();
  for (;;) {
    PostToFrame(WM_MINUTE_CHECK);
    if (m_clock.TickCount() - lastPreflight >= kPreflightEvery) {
      lastPreflight = m_clock.TickCount();
      PostToFrame(WM_PREFLIGHT_DUE);
    }
    const UtcMs now = m_clock.UtcNow();
    std::int64_t wait = kMsPerMinute - MsIntoLocalMinute(m_clock.Zone(), now);
    {
      // A snooze is an instant, as a rule seconds into its minute: it is checked then.
      std::lock_guard snoozeLock(m_snoozeLock);
      if (m_snoozing && m_snoozeUntil > now) wait = std::min(wait, m_snoozeUntil - now);
    }
    if (!m_clock.WaitOrWake(std::chrono::milliseconds(wait), m_stop, m_minuteWake)) return;
  }
}

LRESULT CMainFrame::OnMinuteCheck(WPARAM, LPARAM) {
  // Checks that piled up behind a busy moment need doing once: each covers the time since the last.
  if (fw::SameMessageQueued(m_hWnd, WM_MINUTE_CHECK)) return 1;
  CheckDue();
  return 1;
}

void CMainFrame::CheckDue() {
  if (m_sessionEnded) return;
  const UtcMs now = m_clock.UtcNow();
  m_lastReading = ClockReading{now, m_clock.TickCount()};
  DueCheck due;
  bool statusChanged;
  {
    std::lock_guard scheduleLock(m_scheduleLock);
    std::lock_guard snoozeLock(m_snoozeLock);
    due = m_alarmClock.TakeDueAlarm(m_schedule, Snooze(), m_options.alarmEnabled, now);
    m_missedAlarms.insert(m_missedAlarms.end(), due.missed.begin(), due.missed.end());
    const StatusKey key = StatusKeyOf(NextRingingsAt(now), now);
    statusChanged = !(key == m_statusKey);
    m_statusKey = key;
  }
  // A snooze found too late rings no more; its ringing ends as a Stop would, volume and all.
  if (due.dropSnooze) {
    SetSnooze(std::nullopt);
    EndSnooze();
  }
  // The balloon first, then the ringing.
  if (!due.missed.empty()) PostToFrame(WM_ALARM_MISSED);
  const std::vector<AlarmEntry> switchedOff = SwitchOffDoneDates(due);
  // Its date's first alarm has come: the clock has ended the pause; the disk follows.
  if (due.pauseEnded) ForgetStoredPause();
  if (due.ring) {
    // The ringing plays the playlist of what rang; a snooze alone brings none.
    for (const Occurrence& occurrence : due.rang) {
      // A dated record is found by its switched-off form now.
      const auto off = std::find(switchedOff.begin(), switchedOff.end(), SwitchedOff(occurrence.alarm));
      m_dueAlarms.push_back(off != switchedOff.end() ? *off : occurrence.alarm);
    }
    PostToFrame(WM_ALARM_DUE);
  }
  // What rang is written at once: a program ended within the alarm's minute rings it no more.
  // How far checking got moves once a minute, and is written then.
  KeepState();
  if (statusChanged || !switchedOff.empty() || due.pauseEnded) PostToFrame(WM_NEXT_ALARM_CHANGED);
  // The player is made ready at the check a minute before the ringing's minute. At the minute
  // itself the ringing takes over what was made ready: the next ringing is beyond it by now, and
  // the warm start must not be dropped for that.
  if (!due.ring) WarmUpIfDue();
}

NextRingings CMainFrame::NextRingingsAt(UtcMs now) {
  std::lock_guard snoozeLock(m_snoozeLock);
  NextRingings next;
  next.alarm = m_alarmClock.NextAlarm(m_schedule, now);
  next.snooze = m_alarmClock.NextSnooze(Snooze(), now);
  next.skipped = m_alarmClock.SkippedOccurrenceOf(m_schedule);
  return next;
}

CMainFrame::StatusKey CMainFrame::StatusKeyOf(const NextRingings& next, UtcMs now) const {
  StatusKey key;
  if (next.alarm) key.alarm = next.alarm->at;
  if (next.snooze) key.snooze = next.snooze->at;
  if (next.skipped) key.skipped = next.skipped->at;
  key.day = LocalDayNumber(m_alarmClock.Zone(), now);
  return key;
}

AlarmStatus CMainFrame::CurrentStatus() {
  AlarmStatus status;
  status.alarmEnabled = m_options.alarmEnabled;
  status.haveAlarms = m_haveAlarms;
  status.haveEnabledAlarms = m_haveEnabledAlarms;
  std::lock_guard snoozeLock(m_snoozeLock);
  status.snoozing = m_snoozing;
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
    if (const std::optional<std::int64_t> paused = m_alarmClock.PausedUntil()) {
      // The second line, under what the first says of the next alarm.
      const std::size_t firstLineEnd = std::min(text.find(L'\n'), text.size());
      text.insert(firstLineEnd, L"\nAlarms paused until " + ShortDateText(*paused, DayNames::Instance()));
    }
    m_statusKey = StatusKeyOf(next, now);
    if (status.alarmEnabled && m_options.wakeComputer) {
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
  unsigned icon;
  {
    std::lock_guard scheduleLock(m_scheduleLock);
    const NextRingings next = NextRingingsAt(m_clock.UtcNow());
    icon = TrayIconWithProblems(TrayIconFor(CurrentStatus(), next), !m_problems.empty());
  }
  // The shell may take seconds to answer; nothing waits behind it.
  std::lock_guard trayLock(m_trayLock);
  m_tray.ChangeIcon(icon);
}

void CMainFrame::ShowBalloon(const std::wstring& text, BalloonIcon icon) {
  std::lock_guard trayLock(m_trayLock);
  m_tray.ShowBalloon(text.c_str(), L"Rousely",
                     icon == BalloonIcon::kWarning ? CSystemTray::kWarningBalloon : CSystemTray::kInformationBalloon);
}

void CMainFrame::TellWhereTheIconIs() {
  if (SettingOrDefault<bool>(m_settings, kTrayHintShown)) return;
  BOOL shown;
  {
    std::lock_guard trayLock(m_trayLock);
    shown = m_tray.ShowBalloon(kWhereTheIconIs, L"Rousely");
  }
  // Without an icon yet (the shell was busy) nothing was said: a later start says it.
  if (!shown) return;
  try {
    SettingsChange change(m_settings);
    change.Write(kTrayHintShown, true);
    change.Commit();
  } catch (const wruntime_error&) {
    // Not remembered: the user is told once more at the next start, which does no harm.
  }
}

LRESULT CMainFrame::OnNextAlarmChanged(WPARAM, LPARAM) {
  fw::ModalLoopScope busy;
  if (CoalescedWithALaterOne(WM_NEXT_ALARM_CHANGED)) return 1;
  UpdateStatusText();
  UpdateTrayIcon();
  WarmUpIfDue();
  return 1;
}

LRESULT CMainFrame::OnAlarmMissed(WPARAM, LPARAM) {
  // One balloon names everything missed since the last one; a message with nothing waiting
  // (sent twice, or by someone else) shows none.
  std::vector<Occurrence> missed;
  {
    std::lock_guard scheduleLock(m_scheduleLock);
    missed.swap(m_missedAlarms);
  }
  const std::wstring text = MissedAlarmsText(missed, m_clock.LocalTime(), DayNames::Instance());
  if (!text.empty()) ShowBalloon(text);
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
  // A clock set back is measured from its reading just before the change: the last check's
  // reading carried on by the ticks since, which the change does not move. Measured from the
  // check itself, a step just over the late window taken late in a minute would pass for a trim.
  if (m_lastReading) {
    const UtcMs before = m_lastReading->wall + static_cast<DWORD>(m_clock.TickCount() - m_lastReading->tick);
    const UtcMs now = m_clock.UtcNow();
    std::lock_guard scheduleLock(m_scheduleLock);
    m_alarmClock.ClockChanged(before, now);
  }
  CheckDue();
  m_minuteWake.Raise();
  return 0;
}

LRESULT CMainFrame::OnAlarmDue(WPARAM, LPARAM) { return RunAlarm(); }

void CMainFrame::OnCancelSnooze() {
  {
    std::lock_guard snoozeLock(m_snoozeLock);
    m_snoozing = false;
  }
  // The ringing ends here: the volume its ramp changed goes back.
  EndSnooze();
  UpdateStatusText();
  WarmUpIfDue();
}

bool CMainFrame::Snoozing() {
  std::lock_guard snoozeLock(m_snoozeLock);
  return m_snoozing;
}

std::optional<UtcMs> CMainFrame::SnoozeUntil() {
  std::lock_guard snoozeLock(m_snoozeLock);
  if (!m_snoozing) return std::nullopt;
  return m_snoozeUntil;
}

void CMainFrame::OnUpdateCancelSnooze(fw::CCmdUI* cmdUI) {
  std::lock_guard snoozeLock(m_snoozeLock);
  cmdUI->Enable(m_snoozing);
}

void CMainFrame::OnSkipNextAlarm() {
  {
    std::lock_guard scheduleLock(m_scheduleLock);
    if (m_alarmClock.Skipped()) {
      m_alarmClock.ClearSkip();
    } else if (const std::optional<Occurrence> next = m_alarmClock.SkipTarget(m_schedule, m_clock.UtcNow())) {
      m_alarmClock.Skip(*next);
    } else {
      return;  // nothing due: the item was grey
    }
  }
  UpdateStatusText();
  UpdateTrayIcon();
  KeepState();  // the skip outlives a restart
  // A player made ready for the skipped alarm is let go; one taken back is made ready again.
  WarmUpIfDue();
}

void CMainFrame::OnUpdateSkipNextAlarm(fw::CCmdUI* cmdUI) {
  std::optional<Occurrence> target;
  bool skipping;
  {
    std::lock_guard scheduleLock(m_scheduleLock);
    target = m_alarmClock.SkipTarget(m_schedule, m_clock.UtcNow());
    skipping = m_alarmClock.Skipped().has_value();
  }
  cmdUI->SetText(SkipMenuText(target, DayNames::Instance()).c_str());
  cmdUI->SetCheck(skipping ? 1 : 0);
  // A skip can always be taken back; otherwise there has to be an alarm ahead to skip. With the
  // alarm switched off as a whole nothing rings, and nothing is offered.
  cmdUI->Enable(m_options.alarmEnabled && (skipping || target.has_value()));
}
