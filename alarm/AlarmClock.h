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

// A pending snooze is an instant, not a time of day: a change of the clocks, a press late in a
// minute or a restart moves nothing. It rings at the first check at or after it.
struct SnoozeState {
  std::optional<UtcMs> until;

  bool operator==(const SnoozeState&) const = default;
};

// The instant a snooze of the given length pressed at now rings.
UtcMs SnoozeUntil(UtcMs now, int minutes);

// One occurrence the user chose not to hear: nothing rings at its instant and nothing there
// counts as missed. The alarm says which record the skip belongs to.
struct SkippedOccurrence {
  UtcMs at = 0;
  AlarmEntry alarm;

  bool operator==(const SkippedOccurrence&) const = default;
};

// What one check found.
struct DueCheck {
  bool ring = false;               // one WM_ALARM_DUE covers everything due
  std::vector<Occurrence> rang;    // the schedule's occurrences this ringing stands for, in time order
  std::vector<Occurrence> missed;  // every occurrence found too late to ring, in time order
  bool dropSnooze = false;         // the pending snooze passed without ringing
  bool skipEnded = false;          // the skipped occurrence has passed; the skip is gone
};

// The due decision, as a function of the schedule, the snooze and the instants checked. Every
// occurrence in the checked interval (last check, now] is decided: it rings when found at most
// kLateLimit after its instant, is missed when found later, and is passed over while the alarm
// is switched off or when it is the skipped one. A clock set back moves the last check back with
// it, so the alarms of the hours it gives back ring again; what rang is remembered and never
// rings twice, unless the step back is longer than the late window: then what rang after the new
// now is forgotten (a clock that was a day ahead and is put right silences nothing). No lock of
// its own: the frame's schedule lock covers it.
class AlarmClock {
 public:
  static constexpr std::int64_t kLateLimit = 10 * kMsPerMinute;
  // How long what rang is remembered: as far back as the longest look of a check.
  static constexpr std::int64_t kRememberFor = 8 * kMsPerDay;

  explicit AlarmClock(const ZoneRule& zone) : m_zone(&zone) {}

  // The first interval begins at the start of the current minute, so a start within an alarm's
  // minute still rings it.
  void Start(UtcMs now);
  bool Started() const { return m_started; }
  UtcMs CheckedUntil() const { return m_checkedUntil; }

  // Decides everything in (last check, now] and moves the last check to now.
  DueCheck TakeDueAlarm(const WeekSchedule& schedule, const SnoozeState& snooze, bool enabled, UtcMs now);

  // The next occurrence that will ring, after the last check (or, before the first check, from
  // the start of now's minute); the skipped one is passed over.
  std::optional<Occurrence> NextAlarm(const WeekSchedule& schedule, UtcMs now) const;
  std::optional<Occurrence> NextSnooze(const SnoozeState& snooze, UtcMs now) const;
  // The earlier of the two: the instant the computer has to be awake for.
  std::optional<UtcMs> NextRinging(const WeekSchedule& schedule, const SnoozeState& snooze, UtcMs now) const;

  // Skip Next Alarm. What the command acts on: the skipped occurrence while there is one (the
  // command then takes it back), else the next occurrence, which it would skip.
  std::optional<Occurrence> SkipTarget(const WeekSchedule& schedule, UtcMs now) const;
  void Skip(const Occurrence& occurrence) { m_skip = SkippedOccurrence{occurrence.at, occurrence.alarm}; }
  void ClearSkip() { m_skip.reset(); }
  const std::optional<SkippedOccurrence>& Skipped() const { return m_skip; }
  // The skipped occurrence as the tray names it.
  std::optional<Occurrence> SkippedOccurrenceOf(const WeekSchedule& schedule) const;
  // After the alarms were saved or reloaded: keeps the skip only while its alarm still rings at
  // its instant. True when the skip was dropped.
  bool DropSkipUnlessIn(const WeekSchedule& schedule);

  // What rang (and the skipped instants that passed) in the last days, oldest first: kept across
  // a restart so that nothing rings twice.
  const std::vector<UtcMs>& Remembered() const { return m_rung; }
  // Before the first check after a restart: what the last run remembered, and its skip. An
  // instant too old to matter is dropped, and so is one well after now (the clock was set back
  // while the program was away), as a clock set back at run time forgets it.
  void Restore(std::vector<UtcMs> remembered, std::optional<SkippedOccurrence> skip, UtcMs now);

  const ZoneRule& Zone() const { return *m_zone; }

 private:
  UtcMs StartOfMinute(UtcMs now) const;
  UtcMs Horizon(UtcMs now) const { return m_started ? m_checkedUntil : StartOfMinute(now) - 1; }
  Occurrence Resolve(const AlarmEntry& alarm, std::int64_t dayNumber) const;
  template <typename Visit>
  void ForEachOccurrence(const WeekSchedule& schedule, std::int64_t firstDay, std::int64_t lastDay,
                         Visit&& visit) const;
  // The first occurrence after `after` that rings; `withSkipped` counts the skipped one as well.
  std::optional<Occurrence> FirstAfter(const WeekSchedule& schedule, UtcMs after, bool withSkipped) const;

  bool HasRung(UtcMs at) const;
  bool IsSkipped(UtcMs at) const { return m_skip && m_skip->at == at; }

  const ZoneRule* m_zone;
  bool m_started = false;
  UtcMs m_checkedUntil = 0;
  std::vector<UtcMs> m_rung;  // instants that rang or were skipped, as far back as a clock set back can reach
  std::optional<SkippedOccurrence> m_skip;
};

// An alarm that can ring at all: a real hour and minute.
bool HasClockTime(const AlarmEntry& alarm);
