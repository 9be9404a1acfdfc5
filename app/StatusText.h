// What the tray icon says about the alarm: the tooltip text, the icon, the missed-alarm balloon
// and the Skip Next Alarm item. Plain functions of the frame's state so they can be tested
// without a window; the due decision is alarm/AlarmClock's.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
};

inline constexpr unsigned kGreenIcon = IDI_GREEN;  // an alarm will ring
inline constexpr unsigned kRedIcon = IDI_RED;      // no alarm will ring

// What rings next, as the alarm clock sees it.
struct NextRingings {
  std::optional<Occurrence> alarm;    // the schedule's next occurrence that will ring
  std::optional<Occurrence> snooze;   // the pending snooze's, while snoozing
  std::optional<Occurrence> skipped;  // the occurrence the user chose to skip, while it is ahead
};

// The tooltip: "Rousely\n..." naming the next alarm, the snooze, or why nothing will ring, and a
// short line for a skipped alarm. At most the shell's 127 characters.
std::wstring StatusText(const AlarmStatus& status, const NextRingings& next, const SYSTEMTIME& now,
                        const DayNames& names);

// Green while the alarm is on and the tooltip's search finds an alarm that will ring, else red.
unsigned TrayIconFor(const AlarmStatus& status, const NextRingings& next);

// An occurrence in few words: "Tue 7:00".
std::wstring ShortOccurrenceText(const Occurrence& occurrence, const DayNames& names);

// The tray menu's Skip Next Alarm item: "Skip Next Alarm (Tue 7:00)" naming what it acts on, or
// "Skip Next Alarm" alone when nothing is due.
std::wstring SkipMenuText(const std::optional<Occurrence>& target, const DayNames& names);

// One balloon for everything one check found missed: "Missed alarm at 7:00", "Missed alarms at
// 7:00 and 7:30". Times of another day than now's carry the day's short name. Several alarms at
// one instant are named once; a list too long for the balloon ends in "and N more". Empty when
// nothing was missed.
std::wstring MissedAlarmsText(const std::vector<Occurrence>& missed, const SYSTEMTIME& now, const DayNames& names);
