// What the tray icon says about the alarm: the tooltip text, the icon, and the due check.
// Plain functions of the frame's state so they can be tested without a window.
#pragma once

#include <optional>
#include <string>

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

// The next alarm of the schedule from now: today's first entry while it lies ahead, else the first
// entry of the next day that has one (today a week on included). Null when no day has an entry.
struct NextAlarm {
  int daysAhead;  // 0 today, 1 tomorrow, ... 7 a week on
  int day;        // weekday, Sunday = 0
  AlarmEntry entry;
};
std::optional<NextAlarm> FindNextAlarm(const WeekSchedule& schedule, const SYSTEMTIME& now);

// The tooltip: "Rousely\n..." naming the next alarm, the snooze, or why nothing will ring.
std::wstring StatusText(const WeekSchedule& schedule, const AlarmStatus& status, const SYSTEMTIME& now,
                        const DayNames& names);

// Icon 153 while the alarm is on and some enabled alarm has a day, else 143.
unsigned TrayIconFor(const WeekSchedule& schedule, const AlarmStatus& status, const SYSTEMTIME& now);

// One minute check on today's list: first moves entries whose minute passed unchecked behind
// the ones still to come, then reports whether today's next alarm or the snooze is due now,
// moving the due entries to the back of today's list. The caller holds the schedule lock.
bool TakeDueAlarm(WeekSchedule& schedule, bool snoozing, const AlarmEntry& snoozeAlarm, const SYSTEMTIME& now);

// The time a snooze of the given length started at now rings: one carry past the hour, and
// midnight wraps to 0. Minutes are 1..60 as the settings load keeps them.
AlarmEntry SnoozeAlarmFrom(const SYSTEMTIME& now, unsigned minutes);
