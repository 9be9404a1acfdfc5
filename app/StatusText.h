// What the tray icon says about the alarm: the tooltip text and the icon. Plain functions of the
// frame's state so they can be tested without a window; the due decision is alarm/AlarmClock's.
#pragma once

#include <optional>
#include <string>

#include "alarm/AlarmClock.h"
#include "alarm/AlarmEntry.h"
#include "alarm/DayNames.h"
#include "alarm/SystemTime.h"
#include "alarm/WeekSchedule.h"
#include "res/resource.h"

// The alarm state the status is computed from; the frame fills it under its locks.
struct AlarmStatus {
  bool alarmEnabled = true;
  bool haveAlarms = false;
  bool haveEnabledAlarms = false;
  bool snoozing = false;
  AlarmEntry snoozeAlarm;
};

inline constexpr unsigned kGreenIcon = IDI_GREEN;  // an alarm will ring
inline constexpr unsigned kRedIcon = IDI_RED;      // no alarm will ring

// What rings next, as the alarm clock sees it.
struct NextRingings {
  std::optional<Occurrence> alarm;   // the schedule's next occurrence
  std::optional<Occurrence> snooze;  // the pending snooze's, while snoozing
};

// The tooltip: "Rousely\n..." naming the next alarm, the snooze, or why nothing will ring.
std::wstring StatusText(const AlarmStatus& status, const NextRingings& next, const SYSTEMTIME& now,
                        const DayNames& names);

// Green while the alarm is on and the tooltip's search finds an alarm that will ring, else red.
unsigned TrayIconFor(const AlarmStatus& status, const NextRingings& next);
