// What the frame and the configuration dialog make of the stored numbers. Window-free, so the
// limits are tested natively too.
#pragma once

#include <algorithm>
#include <iterator>
#include <cstdint>

inline constexpr int kMinRampSeconds = 10;
inline constexpr int kMaxRampSeconds = 120;
inline constexpr int kMinSnoozeMinutes = 1;
inline constexpr int kMaxSnoozeMinutes = 60;

// "IncreaseTime": the slider's range, for both readers.
inline int RampSecondsReading(std::int32_t stored) { return std::clamp<int>(stored, kMinRampSeconds, kMaxRampSeconds); }

// "SnoozeTime" as the frame reads it. The frame has always kept only the low 8 bits (300 rings
// after 44 minutes), and the clamp keeps the snooze arithmetic's single carry past the hour right.
inline int FrameSnoozeReading(std::int32_t stored) {
  return std::clamp<int>(static_cast<std::uint8_t>(stored), kMinSnoozeMinutes, kMaxSnoozeMinutes);
}

// "SnoozeTime" as the dialog shows it: the whole number clamped (300 shows, and is saved, as 60).
// The two differ because the dialog's clamp came later than the frame's byte; what the dialog
// saves is always 1..60, where both agree.
inline int DialogSnoozeReading(std::int32_t stored) {
  return std::clamp<int>(stored, kMinSnoozeMinutes, kMaxSnoozeMinutes);
}

// "StopRingingAfter": the minutes of sound after which a ringing nobody answers ends; 0 never.
// Anything but the choices the dialog offers reads as never, what the program always did.
inline constexpr int kStopRingingChoices[] = {0, 15, 30, 60};
inline int StopRingingReading(std::int32_t stored) {
  return std::find(std::begin(kStopRingingChoices), std::end(kStopRingingChoices), stored) !=
                 std::end(kStopRingingChoices)
             ? stored
             : 0;
}
