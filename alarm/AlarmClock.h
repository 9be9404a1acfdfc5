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

// One occurrence the user chose not to hear, named as the user sees it: the local date and the
// alarm record. Its instant is worked out afresh from the zone rule whenever it is needed, so a
// change of zone keeps skipping the same morning and never silences another. Nothing rings at
// that instant and nothing there counts as missed.
struct SkippedOccurrence {
  std::int64_t day = 0;  // the local date, as days since 1970-01-01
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
  bool pauseEnded = false;         // the holiday pause reached its date's first alarm; it is gone
};

// The due decision, as a function of the schedule, the snooze and the instants checked. Every
// occurrence in the checked interval (last check, now] is decided: it rings when found at most
// kLateLimit after its instant, is missed when found later, and is passed over while the alarm
// is switched off or when it is the skipped one. A restart looks back from how far the last run
// had checked, so what fell due while the program was down rings late or is missed like the rest.
//
// A clock set back moves the last check back with it, so the hours it gives back are checked
// again. The step is measured from the clock's reading just before the change (ClockChanged),
// not from the last check: a step back of at most the late window is a trim, and what rang stays
// rung; a longer one means the clock was wrong when those rang, and what rang after the new now
// is forgotten, so it rings again at its real time (a clock a day ahead put right silences
// nothing). No lock of its own: the frame's schedule lock covers it.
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
  // How far checking has got, as a restart takes it up: the end of the last minute checked whole,
  // so it moves once a minute at most. Nothing before the first check or restore.
  std::optional<UtcMs> Progress() const;
  // Before the first check after a restart: the last run's Progress(). The first check then looks
  // back from there (an alarm due while the program was down rings late within the late window,
  // and is missed beyond it), and from the start of now's minute at least. Progress ahead of now
  // (the clock was set back while the program was away) is not taken.
  void RestoreProgress(UtcMs progress, UtcMs now);

  // The clock was set: `before` is what it read just before the change, `now` what it reads
  // after. A step back longer than the late window forgets what rang after now.
  void ClockChanged(UtcMs before, UtcMs now);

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
  void Skip(const Occurrence& occurrence);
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

  // A holiday pause: every occurrence before the start of this local date (days since
  // 1970-01-01) passes silently, as while switched off, and none counts as missed. It ends by
  // itself at the first occurrence on or after that date (at the latest when the date is over);
  // a clock set back after that brings no pause back.
  void PauseUntil(std::optional<std::int64_t> day) { m_pauseUntil = day; }
  const std::optional<std::int64_t>& PausedUntil() const { return m_pauseUntil; }

 private:
  std::optional<UtcMs> PauseEnd() const;
  UtcMs StartOfMinute(UtcMs now) const;
  UtcMs Horizon(UtcMs now) const { return m_started ? m_checkedUntil : StartOfMinute(now) - 1; }
  Occurrence Resolve(const AlarmEntry& alarm, std::int64_t dayNumber) const;
  template <typename Visit>
  void ForEachOccurrence(const WeekSchedule& schedule, std::int64_t firstDay, std::int64_t lastDay,
                         Visit&& visit) const;
  // The first occurrence after `after` that rings; `withSkipped` counts the skipped one as well.
  std::optional<Occurrence> FirstAfter(const WeekSchedule& schedule, UtcMs after, bool withSkipped) const;

  bool HasRung(UtcMs at) const;
  // The skipped occurrence's instant under the zone rule as it is now.
  std::optional<UtcMs> SkipAt() const;
  // The occurrence of the skip: its alarm on its date, if the schedule still rings it then.
  std::optional<Occurrence> SkippedIn(const WeekSchedule& schedule) const;
  // What rang after `now` is forgotten: the clock was wrong when it rang.
  void ForgetRungAfter(UtcMs now);

  const ZoneRule* m_zone;
  bool m_started = false;
  UtcMs m_checkedUntil = 0;
  std::vector<UtcMs> m_rung;  // instants that rang or were skipped, as far back as a clock set back can reach
  std::optional<SkippedOccurrence> m_skip;
  std::optional<std::int64_t> m_pauseUntil;
};

// A ringing nobody answered before the program ended (a crash, a kill, a power cut; Snooze, Stop,
// Exit and a log-off all answer it): a start within the late window of its beginning rings it
// again, a later one reports it missed. A clock behind the ringing counts its distance the same.
bool RingsAgainAfterRestart(UtcMs ringingSince, UtcMs now);

// An alarm that can ring at all: a real hour and minute.
bool HasClockTime(const AlarmEntry& alarm);
