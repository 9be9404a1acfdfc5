// The main frame's own messages. Worker threads and dialogs post them; they are never sent. They
// live beside the dialogs that post them, so that ui/ needs nothing from app/.
#pragma once

#include <windows.h>

constexpr UINT WM_TRAY_CALLBACK = WM_APP + 10;     // the shell, for the tray icon; wParam = icon id
constexpr UINT WM_SETTINGS_CHANGED = WM_APP + 11;  // the configuration dialog saved the settings
constexpr UINT WM_ALARM_DUE = WM_APP + 12;         // the minute check found an alarm or the snooze due
constexpr UINT WM_RAMP_VOLUME = WM_APP + 13;       // a ramp step; wParam = volume 31..100
constexpr UINT WM_USER_ACTIVE = WM_APP + 14;       // input arrived while the wake-up dialog is up; wParam = watch id
constexpr UINT WM_USER_IDLE = WM_APP + 15;         // ten seconds without input; wParam = watch id
constexpr UINT WM_RAMP_DONE = WM_APP + 16;         // a ramp ended; its use of the player session ends
