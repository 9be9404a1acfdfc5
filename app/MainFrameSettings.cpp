// Bringing the frame in line with the registry: first-run defaults and the settings load.
#include "alarm/AlarmEntry.h"
#include "app/MainFrame.h"
#include "res/resource.h"
#include "settings/Settings.h"
#include "settings/wruntime_error.h"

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
  const std::vector<AlarmEntry>& alarms = m_options.alarms;
  m_haveAlarms = false;
  m_haveEnabledAlarms = false;
  {
    std::lock_guard lock(m_scheduleLock);
    const auto facts = m_schedule.Build(alarms);
    m_haveAlarms = facts.haveAlarms;
    m_haveEnabledAlarms = facts.haveEnabledAlarms;
    const SYSTEMTIME now = m_clock.LocalTime();
    m_schedule.SkipPast(now.wDayOfWeek, now);
    // A skip belongs to one alarm: edited or deleted, the skip goes with it.
    m_alarmClock.DropSkipUnlessIn(m_schedule);
  }

  m_shuffle = m_options.shuffle;
  m_playlistIds = m_options.playlist.value_or(PlaylistIds{});
  m_playlistName = m_options.playlistName;
  m_increaseVolume = m_options.increaseVolume;
  m_increaseSeconds = m_options.increaseSeconds;
  m_minimizeOnAlarm = m_options.minimizeOnAlarm;
  m_enableSnooze = m_options.enableSnooze;
  m_snoozeMinutes = static_cast<std::uint8_t>(m_options.snoozeMinutes);
  m_pauseOnAccess = m_options.pauseOnAccess;
  m_alarmEnabled = m_options.alarmEnabled;
  m_fallbackSound = m_options.fallbackSound;
  m_restoreVolume = m_options.restoreVolume;
  m_wakeComputer = m_options.wakeComputer;
  m_ringing.SetOptions(CurrentRingingOptions());

  {
    std::lock_guard lock(m_trayLock);
    ::CheckMenuItem(m_tray.m_menu.GetSafeHmenu(), ID_ENABLE_ALARM,
                    MF_BYCOMMAND | (m_alarmEnabled ? MF_CHECKED : MF_UNCHECKED));
  }
  UpdateStatusText();
  UpdateTrayIcon();
}
