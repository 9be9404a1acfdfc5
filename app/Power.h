// The computer's power as the frame uses it: a timer that wakes a sleeping computer for the next
// alarm, and keeping the system and display awake while an alarm rings. Production calls the
// system; tests hand in a recorder.
#pragma once

#include <windows.h>

#include <optional>

#include "alarm/ZoneRule.h"
#include "framework/Handles.h"

class PowerControl {
 public:
  virtual ~PowerControl() = default;
  // Arms the one wake timer for the instant (replacing any earlier one), or cancels it.
  virtual void ArmWakeTimer(std::optional<UtcMs> at) = 0;
  // While system is true the computer does not sleep; display keeps the screen on as well.
  virtual void KeepAwake(bool system, bool display) = 0;
};

class SystemPower final : public PowerControl {
 public:
  void ArmWakeTimer(std::optional<UtcMs> at) override;
  void KeepAwake(bool system, bool display) override;

 private:
  fw::UniqueKernelHandle m_timer;
};
