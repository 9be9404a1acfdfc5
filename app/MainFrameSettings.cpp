// Bringing the frame in line with the registry: first-run defaults and the settings load.
#include "alarm/AlarmEntry.h"
#include "alarm/DateAlarms.h"
#include "app/MainFrame.h"
#include "base/wruntime_error.h"
#include "res/resource.h"
#include "settings/Settings.h"

void CMainFrame::WriteDefaults() {
  // The Run key is made even when a default could not be written; the failure still reaches
  // the caller.
  try {
    WriteMissingDefaults(m_settings);
  } catch (const wruntime_error&) {
    EnsureRunKey();
    throw;
  }
  EnsureRunKey();
}

bool CMainFrame::BeenRun() { return SettingOrDefault<bool>(m_settings, kBeenRun); }

void CMainFrame::ReadSettings() {
  m_options = ReadOptions(m_settings, SettingsReader::Frame);
  // A date that has passed rings no more; the dialog shows it switched off.
  SwitchOffPassedDates(m_options.alarms, LocalDayNumber(m_clock.Zone(), m_clock.UtcNow()));
  const std::vector<AlarmEntry>& alarms = m_options.alarms;
  m_haveAlarms = false;
  m_haveEnabledAlarms = false;
  bool skipDropped = false;
  {
    const auto facts = m_watch.Schedule().Build(alarms);
    m_haveAlarms = facts.haveAlarms;
    m_haveEnabledAlarms = facts.haveEnabledAlarms;
    const SYSTEMTIME now = m_clock.LocalTime();
    m_watch.Schedule().SkipPast(now.wDayOfWeek, now);
    // A skip belongs to one alarm: edited or deleted, the skip goes with it.
    skipDropped = m_watch.Alarms().DropSkipUnlessIn(m_watch.Schedule());
  }
  // ... on disk at the same OK, or editing the alarm back before a restart would bring it back.
  if (skipDropped) KeepState();

  m_ringer.State().SetOptions(CurrentRingingOptions(PlaylistsFor(m_options, {})));

  ::CheckMenuItem(m_tray.m_menu.GetSafeHmenu(), ID_ENABLE_ALARM,
                  MF_BYCOMMAND | (m_options.alarmEnabled ? MF_CHECKED : MF_UNCHECKED));
  UpdateStatusText();
  UpdateTrayIcon();
}
