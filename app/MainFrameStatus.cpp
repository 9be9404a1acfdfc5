// The window timer and its deadlines, the due check, and what the tray icon shows.
#include <algorithm>
#include <cwchar>

#include "alarm/DateAlarms.h"
#include "alarm/DayNames.h"
#include "app/MainFrame.h"
#include "base/wruntime_error.h"
#include "settings/Settings.h"

namespace {

// Windows 11 puts a new icon in the overflow under the arrow, where nobody sees it.
constexpr wchar_t kWhereTheIconIs[] =
    L"Rousely runs in the notification area. If its icon is hidden under the arrow (^) by the clock, "
    L"drag it onto the taskbar to keep it in view. Click it for your alarms.";

}  // namespace

LRESULT CMainFrame::OnTimer(WPARAM id, LPARAM) {
  if (id != TimerService::kWindowTimer && id != TimerService::kClockMoved) return Default();
  ServeTimers(id == TimerService::kWindowTimer);
  return 0;
}

bool CMainFrame::ServeTimers(bool fired) {
  if (m_stopped) return false;
  // Taken before any is carried out: what they do may run a modal loop, in which this timer
  // fires again and must find only what fell due since.
  const std::vector<TimerService::Id> due = m_timers.TakeDue(fired);
  bool checked = false;
  for (const TimerService::Id id : due) {
    if (m_stopped) break;
    switch (id) {
      case kMinuteCheckTimer:
      case kSnoozeTimer:
        // A snooze is an instant, as a rule seconds into its minute: it is checked then. One
        // check covers both when they fall due together.
        if (!checked) CheckDue();
        checked = true;
        break;
      case kWarmStartTimer:
        WarmUpIfDue();
        break;
      case kPreflightTimer:
        m_timers.SetAfter(kPreflightTimer, kPreflightEveryMs);
        PostToFrame(WM_PREFLIGHT_DUE);
        break;
      case kRampTimer:
      case kInputPollTimer:
        m_ringer.DeadlineDue(id);
        break;
      default:
        if (id >= kRingingTimerFirst && id < kFrameTimerEnd) {
          const auto kind = static_cast<WPARAM>(id - kRingingTimerFirst);
          OnRingingTimer((kind << 32) | m_ringer.TimerToken(static_cast<int>(kind)), 0);
        }
        break;
    }
  }
  m_timers.Rearm();
  return checked;
}

void CMainFrame::ArmMinuteCheck(UtcMs now) {
  m_timers.SetAt(kMinuteCheckTimer, m_watch.NextCheckAt(now));
}

void CMainFrame::CheckDue() {
  if (m_sessionEnded) return;
  const UtcMs now = m_clock.UtcNow();
  ArmMinuteCheck(now);
  const AlarmWatch::MinuteCheck check = m_watch.Check(now, m_clock.TickCount(), m_options.alarmEnabled);
  const DueCheck& due = check.due;
  const bool statusChanged = check.statusChanged;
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

AlarmStatus CMainFrame::CurrentStatus() {
  AlarmStatus status;
  status.alarmEnabled = m_options.alarmEnabled;
  status.haveAlarms = m_haveAlarms;
  status.haveEnabledAlarms = m_haveEnabledAlarms;
  status.snoozing = m_watch.Snoozing();
  return status;
}

void CMainFrame::UpdateStatusText() {
  std::wstring text;
  std::optional<UtcMs> wakeAt;
  {
    const UtcMs now = m_clock.UtcNow();
    const AlarmStatus status = CurrentStatus();
    const NextRingings next = m_watch.NextAt(now);
    text = StatusText(status, next, ToLocal(m_watch.Alarms().Zone(), now), DayNames::Instance());
    if (const std::optional<std::int64_t> paused = m_watch.Alarms().PausedUntil()) {
      // The second line, under what the first says of the next alarm.
      const std::size_t firstLineEnd = std::min(text.find(L'\n'), text.size());
      text.insert(firstLineEnd, L"\nAlarms paused until " + ShortDateText(*paused, DayNames::Instance()));
    }
    m_watch.Shown(next, now);
    // What the tooltip now names may be sooner than the check that is set: an alarm just made,
    // a skip taken back. The check comes no later than it.
    const UtcMs check = m_watch.NextCheckAt(now);
    if (const std::optional<std::int64_t> set = m_timers.At(kMinuteCheckTimer); !set || check < *set)
      m_timers.SetAt(kMinuteCheckTimer, check);
    wakeAt = AlarmWatch::WakeAt(next, status.alarmEnabled && m_options.wakeComputer);
  }
  m_trayStatus.ShowStatus(text);
  ArmWakeTimer(wakeAt);
}

void CMainFrame::ArmWakeTimer(std::optional<UtcMs> at) {
  if (m_watch.WakeTimerMoves(at)) m_power->ArmWakeTimer(at);
}

void CMainFrame::UpdateTrayIcon() {
  m_trayStatus.ShowIcon(TrayIconFor(CurrentStatus(), m_watch.NextAt(m_clock.UtcNow())));
}

void CMainFrame::ShellTrayIcon::SetTip(const std::wstring& text) { m_tray.ChangeTip(text.c_str()); }

// The shell may take seconds to answer; nothing waits behind it.
void CMainFrame::ShellTrayIcon::SetIcon(unsigned resourceId) { m_tray.ChangeIcon(resourceId); }

bool CMainFrame::ShellTrayIcon::ShowBalloon(const std::wstring& text, Balloon kind) {
  return m_tray.ShowBalloon(text.c_str(), L"Rousely",
                            kind == Balloon::kWarning ? CSystemTray::kWarningBalloon : CSystemTray::kInformationBalloon) !=
         FALSE;
}

void CMainFrame::ShowBalloon(const std::wstring& text, BalloonIcon icon) {
  m_trayStatus.ShowBalloon(text, icon == BalloonIcon::kWarning ? TrayIcon::Balloon::kWarning
                                                               : TrayIcon::Balloon::kInformation);
}

void CMainFrame::TellWhereTheIconIs() {
  if (SettingOrDefault<bool>(m_settings, kTrayHintShown)) return;
  const bool shown = m_trayStatus.ShowBalloon(kWhereTheIconIs);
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
  const std::vector<Occurrence> missed = m_watch.TakeMissed();
  const std::wstring text = MissedAlarmsText(missed, m_clock.LocalTime(), DayNames::Instance());
  if (!text.empty()) ShowBalloon(text);
  return 1;
}

LRESULT CMainFrame::OnPowerBroadcast(WPARAM event, LPARAM) {
  if (event == PBT_APMRESUMEAUTOMATIC || event == PBT_APMRESUMESUSPEND) {
    // The first check after a resume comes now, not when the minute's timer would have come;
    // whatever else fell due meanwhile fires too, and the timer is armed afresh.
    if (!ServeTimers()) CheckDue();
  }
  return TRUE;
}

LRESULT CMainFrame::OnTimeChange(WPARAM, LPARAM) {
  // A clock set back is measured from its reading just before the change: the last check's
  // reading carried on by the ticks since, which the change does not move. Measured from the
  // check itself, a step just over the late window taken late in a minute would pass for a trim.
  m_watch.ClockSet(m_clock.UtcNow(), m_clock.TickCount());
  if (!ServeTimers()) CheckDue();
  return 0;
}

LRESULT CMainFrame::OnAlarmDue(WPARAM, LPARAM) { return RunAlarm(); }

void CMainFrame::OnCancelSnooze() {
  m_watch.SetSnooze(std::nullopt);
  m_timers.Cancel(kSnoozeTimer);
  // The ringing ends here: the volume its ramp changed goes back.
  EndSnooze();
  UpdateStatusText();
  WarmUpIfDue();
}

bool CMainFrame::Snoozing() {
  return m_watch.Snoozing();
}

std::optional<UtcMs> CMainFrame::SnoozeUntil() {
  return m_watch.SnoozeUntil();
}

void CMainFrame::OnUpdateCancelSnooze(fw::CCmdUI* cmdUI) {
  cmdUI->Enable(m_watch.Snoozing());
}

void CMainFrame::OnSkipNextAlarm() {
  if (m_watch.Alarms().Skipped()) {
    m_watch.Alarms().ClearSkip();
  } else if (const std::optional<Occurrence> next = m_watch.Alarms().SkipTarget(m_watch.Schedule(), m_clock.UtcNow())) {
    m_watch.Alarms().Skip(*next);
  } else {
    return;  // nothing due: the item was grey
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
  target = m_watch.Alarms().SkipTarget(m_watch.Schedule(), m_clock.UtcNow());
  skipping = m_watch.Alarms().Skipped().has_value();
  cmdUI->SetText(SkipMenuText(target, DayNames::Instance()).c_str());
  cmdUI->SetCheck(skipping ? 1 : 0);
  // A skip can always be taken back; otherwise there has to be an alarm ahead to skip. With the
  // alarm switched off as a whole nothing rings, and nothing is offered.
  cmdUI->Enable(m_options.alarmEnabled && (skipping || target.has_value()));
}
