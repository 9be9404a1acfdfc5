// The main frame's messages; the ones dialogs post too are in ui/Messages.h.
#pragma once

#include "ui/Messages.h"

// Between the frame and itself, or the player's thread.
constexpr UINT WM_NEXT_ALARM_CHANGED = WM_APP + 17;  // the minute check moved the next alarm or the day
constexpr UINT WM_ALARM_MISSED = WM_APP + 18;        // an alarm was found too late; wParam = its m_time
constexpr UINT WM_PLAYER_RESULT = WM_APP + 21;       // the player's thread answered; the answers wait in a queue
constexpr UINT WM_RINGING_TIMER = WM_APP + 22;       // a ringing's timer ran out; wParam = kind << 32 | token
constexpr UINT WM_PREFLIGHT_DUE = WM_APP + 24;       // an hour since the last check for problems before an alarm
