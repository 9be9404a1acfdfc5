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

}  // namespace

void CMainFrame::WriteDefaults() {
  WriteMissingDefaults(m_settings);
  EnsureRunKey();
}

// A value of the wrong type (or one deleted since start-up) must not stop the load: that one
// value takes its default and the rest still loads.
bool CMainFrame::ReadBool(const wchar_t* name, bool fallback) {
  try {
    return m_settings[name].as_bool();
  } catch (const wruntime_error&) {
    return fallback;
  }
}

int CMainFrame::ReadInt(const wchar_t* name, int fallback) {
  try {
    return m_settings[name].as_int();
  } catch (const wruntime_error&) {
    return fallback;
  }
}

std::wstring CMainFrame::ReadString(const wchar_t* name, const std::wstring& fallback) {
  try {
    return m_settings[name].as_string();
  } catch (const wruntime_error&) {
    return fallback;
  }
}

Bytes CMainFrame::ReadBinary(const wchar_t* name, const Bytes& fallback) {
  try {
    return m_settings[name].as_binary();
  } catch (const wruntime_error&) {
    return fallback;
  }
}

void CMainFrame::ReadSettings() {
  const std::vector<AlarmEntry> alarms = DecodeAlarms(ReadBinary(kAlarms, FirstRunDefault<Bytes>(kAlarms)));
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

  m_shuffle = ReadBool(kShuffle, FirstRunDefault<bool>(kShuffle));
  m_playlistIds = PlaylistIdsFromBytes(ReadBinary(kPlaylist, FirstRunDefault<Bytes>(kPlaylist)));
  m_playlistName = ReadString(kPlaylistName, FirstRunDefault<std::wstring>(kPlaylistName));
  m_increaseVolume = ReadBool(kIncreaseVolume, FirstRunDefault<bool>(kIncreaseVolume));
  m_increaseSeconds =
      std::clamp(ReadInt(kIncreaseTime, FirstRunDefault<int>(kIncreaseTime)), kMinRampSeconds, kMaxRampSeconds);
  m_minimizeOnAlarm = ReadBool(kMinimizeOnAlarm, FirstRunDefault<bool>(kMinimizeOnAlarm));
  m_enableSnooze = ReadBool(kEnableSnooze, FirstRunDefault<bool>(kEnableSnooze));
  // Only the low 8 bits count, as they always have; the clamp keeps the snooze arithmetic's
  // single carry right.
  const int snoozeLowByte = static_cast<std::uint8_t>(ReadInt(kSnoozeTime, FirstRunDefault<int>(kSnoozeTime)));
  m_snoozeMinutes = static_cast<std::uint8_t>(std::clamp(snoozeLowByte, kMinSnoozeMinutes, kMaxSnoozeMinutes));
  m_pauseOnAccess = ReadBool(kMuteOnReturn, FirstRunDefault<bool>(kMuteOnReturn));
  m_alarmEnabled = ReadBool(kAlarmEnabled, FirstRunDefault<bool>(kAlarmEnabled));

  {
    std::lock_guard lock(m_trayLock);
    ::CheckMenuItem(m_tray.m_menu.GetSafeHmenu(), ID_ENABLE_ALARM,
                    MF_BYCOMMAND | (m_alarmEnabled ? MF_CHECKED : MF_UNCHECKED));
  }
  UpdateStatusText();
  UpdateTrayIcon();
}
