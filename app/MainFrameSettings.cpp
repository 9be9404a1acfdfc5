// Bringing the frame in line with the registry: first-run defaults and the settings load.
#include <algorithm>

#include "alarm/AlarmEntry.h"
#include "app/MainFrame.h"
#include "res/resource.h"
#include "settings/Settings.h"
#include "settings/wruntime_error.h"

namespace {

constexpr int kMinRampSeconds = 10;
constexpr int kMaxRampSeconds = 120;
constexpr int kMinSnoozeMinutes = 1;
constexpr int kMaxSnoozeMinutes = 60;
constexpr wchar_t kFallbackSound[] = L"FallbackSound";

}  // namespace

void CMainFrame::WriteDefaults() {
  WriteMissingDefaults(m_settings);
  EnsureRunKey();
}

bool CMainFrame::BeenRun() { return SettingOrDefault<bool>(m_settings, kBeenRun); }

void CMainFrame::ReadSettings() {
  const std::vector<AlarmEntry> alarms = DecodeAlarms(SettingOrDefault<Bytes>(m_settings, kAlarms));
  m_haveAlarms = false;
  m_haveEnabledAlarms = false;
  {
    std::lock_guard lock(m_scheduleLock);
    const auto facts = m_schedule.Build(alarms);
    m_haveAlarms = facts.haveAlarms;
    m_haveEnabledAlarms = facts.haveEnabledAlarms;
    const SYSTEMTIME now = m_clock.LocalTime();
    m_schedule.SkipPast(now.wDayOfWeek, now);
  }

  m_shuffle = SettingOrDefault<bool>(m_settings, kShuffle);
  m_playlistIds = PlaylistIdsFromBytes(SettingOrDefault<Bytes>(m_settings, kPlaylist));
  m_playlistName = SettingOrDefault<std::wstring>(m_settings, kPlaylistName);
  m_increaseVolume = SettingOrDefault<bool>(m_settings, kIncreaseVolume);
  m_increaseSeconds = std::clamp(SettingOrDefault<int>(m_settings, kIncreaseTime), kMinRampSeconds, kMaxRampSeconds);
  m_minimizeOnAlarm = SettingOrDefault<bool>(m_settings, kMinimizeOnAlarm);
  m_enableSnooze = SettingOrDefault<bool>(m_settings, kEnableSnooze);
  // Only the low 8 bits count, as they always have; the clamp keeps the snooze arithmetic's
  // single carry right.
  const int snoozeLowByte = static_cast<std::uint8_t>(SettingOrDefault<int>(m_settings, kSnoozeTime));
  m_snoozeMinutes = static_cast<std::uint8_t>(std::clamp(snoozeLowByte, kMinSnoozeMinutes, kMaxSnoozeMinutes));
  m_pauseOnAccess = SettingOrDefault<bool>(m_settings, kMuteOnReturn);
  m_alarmEnabled = SettingOrDefault<bool>(m_settings, kAlarmEnabled);
  // Not written at first run; missing (or unreadable) means on.
  try {
    m_fallbackSound = m_settings[kFallbackSound].as_bool();
  } catch (const wruntime_error&) {
    m_fallbackSound = true;
  }

  {
    std::lock_guard lock(m_trayLock);
    ::CheckMenuItem(m_tray.m_menu.GetSafeHmenu(), ID_ENABLE_ALARM,
                    MF_BYCOMMAND | (m_alarmEnabled ? MF_CHECKED : MF_UNCHECKED));
  }
  UpdateStatusText();
  UpdateTrayIcon();
}
