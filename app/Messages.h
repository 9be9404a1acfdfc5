// The main frame's own messages. Worker threads and dialogs post them; they are never sent.
#pragma once

#include <windows.h>

constexpr UINT WM_TRAY_CALLBACK = WM_APP + 10;     // the shell, for the tray icon; wParam = icon id
constexpr UINT WM_SETTINGS_CHANGED = WM_APP + 11;  // the configuration dialog saved the settings
constexpr UINT WM_ALARM_DUE = WM_APP + 12;         // the minute check found an alarm or the snooze due
constexpr UINT WM_RAMP_VOLUME = WM_APP + 13;       // a ramp step; wParam = volume 31..100
constexpr UINT WM_USER_ACTIVE = WM_APP + 14;       // input arrived while the wake-up dialog is up
constexpr UINT WM_USER_IDLE = WM_APP + 15;         // ten seconds without input
constexpr UINT WM_RAMP_DONE = WM_APP + 16;         // a ramp ended; its use of the player session ends
constexpr UINT WM_NEXT_ALARM_CHANGED = WM_APP + 17;  // the minute check moved the next alarm or the day
constexpr UINT WM_ALARM_MISSED = WM_APP + 18;        // an alarm was found too late; wParam = its m_time
constexpr UINT WM_PREFLIGHT_DUE = WM_APP + 24;     // an hour since the last check for problems before an alarm
constexpr UINT WM_WARM_START = WM_APP + 25;       // a minute before the next ringing: get the player ready
constexpr UINT WM_PLAYBACK_CHECK = WM_APP + 20;    // time to see whether the player plays; wParam = check id
constexpr UINT WM_PLAYBACK_RECHECK = WM_APP + 21;  // the second look, after Play; wParam = check id
