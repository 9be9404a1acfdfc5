// The deadlines of the frame's one window timer, by id.
#pragma once

#include "alarm/Ringing.h"
#include "app/TimerService.h"

enum FrameTimer : TimerService::Id {
  kMinuteCheckTimer,   // the next instant that needs a check: an alarm's minute, the day's end, five minutes on
  kSnoozeTimer,        // the snooze's instant
  kWarmStartTimer,     // the lead before the next ringing
  kPreflightTimer,     // an hour after the last hourly check for problems
  kRampTimer,          // the ramp's next step
  kInputPollTimer,     // the next look at the last input, when raw input cannot be had
  kRingingTimerFirst,  // the ringing's timers, one per kind, from here on
  kFrameTimerEnd = kRingingTimerFirst + kRingingTimerKinds,
};
