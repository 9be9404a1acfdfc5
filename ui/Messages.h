// The main frame's own messages. Worker threads and dialogs post them; they are never sent. They
// live beside the dialogs that post them, so that ui/ needs nothing from app/.
#pragma once

#include <windows.h>

constexpr UINT WM_TRAY_CALLBACK = WM_APP + 10;     // the shell, for the tray icon; wParam = icon id
constexpr UINT WM_SETTINGS_CHANGED = WM_APP + 11;  // the configuration dialog saved the settings
constexpr UINT WM_ALARM_DUE = WM_APP + 12;         // the minute check found an alarm or the snooze due
constexpr UINT WM_RAMP_VOLUME = WM_APP + 13;       // time for a ramp step; wParam = the ramp's token
constexpr UINT WM_USER_ACTIVE = WM_APP + 14;       // input arrived while the wake-up window is up
constexpr UINT WM_WAKE_ANSWER = WM_APP + 19;       // the WAKE UP window's answer; wParam = IDOK (Snooze) or IDCANCEL (Stop)

// Posted to the configuration dialog, not the frame: its look-up of iTunes' playlists answered;
// the answers wait in the dialog's mailbox.
constexpr UINT WM_PLAYLISTS_LISTED = WM_APP + 40;
