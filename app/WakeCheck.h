// Whether Windows will wake the computer for an alarm: what the power API answers, and what the
// tray makes of it. The verdict is a plain function, tested without a window.
#pragma once

#include <optional>

// The power API's answers. Each one that could not be read is left at what means "wakes".
struct WakeAnswers {
  // GetLastError after the last SetWaitableTimer that asked to resume the computer; 0 when it
  // said nothing (or none was armed).
  unsigned long armError = 0;
  // The active power plan's "Allow wake timers", on mains and on battery: 0 disable, 1 enable,
  // 2 important wake timers only (which an alarm's timer is not).
  std::optional<unsigned long> allowWakeAc;
  std::optional<unsigned long> allowWakeDc;
  // The power capabilities report modern standby (S0 low power idle).
  bool modernStandby = false;
};

enum class WakeVerdict {
  kWakes,
  kWillNotWake,   // waking is not supported, or the plan forbids wake timers
  kMayNotWake,    // modern standby: the timer may wake it, or not
};

inline constexpr unsigned long kErrorNotSupported = 50;  // ERROR_NOT_SUPPORTED

WakeVerdict JudgeWake(const WakeAnswers& answers);

#ifdef _WIN32
// The system's answers, read afresh; the arm error is the one SystemPower last saw.
WakeAnswers SystemWakeAnswers();
// Kept by SystemPower::ArmWakeTimer for the check.
void RememberWakeArmError(unsigned long error);
#endif
