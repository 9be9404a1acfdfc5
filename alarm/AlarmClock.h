#pragma once

#include <optional>
#include <vector>

#include "alarm/AlarmEntry.h"
#include "alarm/SystemTime.h"
#include "alarm/WeekSchedule.h"
#include "alarm/ZoneRule.h"

// One ringing of an alarm: the alarm, the local date and time it names, and the instant it rings.
// A time in the spring gap rings at the gap's end; a time the autumn change repeats rings once,
// at its first instant.
struct Occurrence {
  AlarmEntry alarm;
  SYSTEMTIME named{};  // the date, with the alarm's hour and minute
  UtcMs at = 0;
};

struct SnoozeState {
  bool snoozing = false;
  AlarmEntry alarm;  // its hour and minute; it rings at the first such minute still ahead
};

// What one check found.
struct DueCheck {
  bool ring = false;                   // one WM_ALARM_DUE covers everything due
  std::optional<Occurrence> missed;    // the latest occurrence found too late to ring
  bool dropSnooze = false;             // the pending snooze passed without ringing
};

// The due decision, as a function of the schedule, the snooze and the instants checked. Every
// occurrence in the checked interval (last check, now] is decided: it rings when found at most
// kLateLimit after its instant, is missed when found later, and is skipped while the alarm is
// switched off. A clock set back moves the last check back with it, so the alarms of the hours
// it gives back still ring (a clock that was a day ahead and is put right silences nothing),
// while an occurrence that has rung is remembered and never rings again. No lock of its own: the
// frame's schedule lock covers it.
class AlarmClock {
 public:
  static constexpr std::int64_t kLateLimit = 10 * kMsPerMinute;

  explicit AlarmClock(const ZoneRule& zone) : m_zone(&zone) {}

  // The first interval begins at the start of the current minute, so a start within an alarm's
  // minute still rings it.
  void Start(UtcMs now);
  bool Started() const { return m_started; }
  UtcMs CheckedUntil() const { return m_checkedUntil; }

  // Decides everything in (last check, now] and moves the last check to now.
  DueCheck TakeDueAlarm(const WeekSchedule& schedule, const SnoozeState& snooze, bool enabled, UtcMs now);

  // The next occurrence of the schedule, and of the snooze, after the last check (or, before the
  // first check, from the start of now's minute).
  std::optional<Occurrence> NextAlarm(const WeekSchedule& schedule, UtcMs now) const;
  std::optional<Occurrence> NextSnooze(const SnoozeState& snooze, UtcMs now) const;
  // The earlier of the two: the instant the computer has to be awake for.
  std::optional<UtcMs> NextRinging(const WeekSchedule& schedule, const SnoozeState& snooze, UtcMs now) const;

  const ZoneRule& Zone() const { return *m_zone; }

 private:
  UtcMs StartOfMinute(UtcMs now) const;
  UtcMs Horizon(UtcMs now) const { return m_started ? m_checkedUntil : StartOfMinute(now) - 1; }
  Occurrence Resolve(const AlarmEntry& alarm, std::int64_t dayNumber) const;
  template <typename Visit>
  void ForEachOccurrence(const WeekSchedule& schedule, std::int64_t firstDay, std::int64_t lastDay,
                         Visit&& visit) const;
  std::optional<Occurrence> FirstSnoozeAfter(const AlarmEntry& snooze, UtcMs after) const;

  bool HasRung(UtcMs at) const;

  const ZoneRule* m_zone;
  bool m_started = false;
  UtcMs m_checkedUntil = 0;
  std::vector<UtcMs> m_rung;  // instants that rang, as far back as a clock set back can reach
};

// An alarm that can ring at all: a real hour and minute.
bool HasClockTime(const AlarmEntry& alarm);

// The time a snooze of the given length started at now rings: one carry past the hour, and
// midnight wraps to 0. Minutes are 1..60 as the settings load keeps them.
AlarmEntry SnoozeAlarmFrom(const SYSTEMTIME& now, unsigned minutes);
