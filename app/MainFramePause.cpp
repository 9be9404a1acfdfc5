// The holiday pause: every alarm silent until the first alarm of a date.
#include "alarm/DateAlarms.h"
#include "app/MainFrame.h"
#include "base/wruntime_error.h"
#include "res/resource.h"
#include "settings/Settings.h"
#include "ui/PauseDlg.h"

void CMainFrame::LoadPause() {
  const UtcMs now = m_clock.UtcNow();
  const std::wstring stored = SettingOrDefault<std::wstring>(m_settings, kPausedUntil);
  // Over, unreadable or more than a year off: no pause.
  m_watch.Alarms().PauseUntil(PauseFromStored(stored, LocalDayNumber(m_watch.Alarms().Zone(), now)));
}

void CMainFrame::ForgetStoredPause() {
  try {
    if (!m_settings[kPausedUntil].get_is_missing()) m_settings.delete_value(kPausedUntil);
  } catch (const wruntime_error&) {
    // Left behind, it is read at the next start as over (its date has passed) or ends again.
  }
}

std::optional<std::int64_t> CMainFrame::PausedUntil() {
  return m_watch.Alarms().PausedUntil();
}

void CMainFrame::SetPause(std::optional<std::int64_t> day) {
  m_watch.Alarms().PauseUntil(day);
  if (day) {
    try {
      SettingsChange change(m_settings);
      change.Write(kPausedUntil, IsoDate(*day));
      change.Commit();
    } catch (const wruntime_error&) {
      // Not kept: the pause holds for this run alone.
    }
  } else {
    ForgetStoredPause();
  }
  UpdateStatusText();
  UpdateTrayIcon();
  // A player made ready for an alarm the pause silences is let go.
  WarmUpIfDue();
}

void CMainFrame::OnPauseAlarms() {
  if (m_pauseAsking) return;
  m_pauseAsking = true;
  std::optional<std::int64_t> chosen;
  {
    fw::ModalLoopScope busy;
    CPauseDlg ask(this, LocalDayNumber(m_clock.Zone(), m_clock.UtcNow()));
    if (ask.DoModal() == IDOK) chosen = ask.Chosen();
  }
  m_pauseAsking = false;
  // The question ran a message loop: an Exit asked meanwhile wins.
  if (!chosen || fw::ClosePending() || m_sessionEnded) return;
  SetPause(chosen);
}

void CMainFrame::OnResumeAlarms() {
  if (PausedUntil()) SetPause(std::nullopt);
}

void CMainFrame::OnUpdateResumeAlarms(fw::CCmdUI* cmdUI) { cmdUI->Enable(PausedUntil().has_value()); }
