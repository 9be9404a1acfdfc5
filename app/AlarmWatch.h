// The alarm watch: the week schedule and the alarm clock, the pending snooze, the minute check
// and what it found missed, and where the wake timer stands. Plain state, window-free: the frame
// gives it the instants and carries out what it finds (rings, tells, keeps, arms).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "alarm/AlarmClock.h"
#include "alarm/AlarmEntry.h"
#include "alarm/WeekSchedule.h"
#include "app/StatusText.h"

class AlarmWatch {
 public:
  // The computer wakes this long before a ringing.
  static constexpr std::int64_t kWakeAhead = kMsPerMinute;

  // The zone rule outlives the watch.
  explicit AlarmWatch(const ZoneRule& zone) : m_alarms(zone) {}
  AlarmWatch(const AlarmWatch&) = delete;
  AlarmWatch& operator=(const AlarmWatch&) = delete;

  // The schedule and the clock themselves, for the settings, the skip, the pause and the dates.
  WeekSchedule& Schedule() { return m_schedule; }
  const WeekSchedule& Schedule() const { return m_schedule; }
  AlarmClock& Alarms() { return m_alarms; }
  const AlarmClock& Alarms() const { return m_alarms; }

  // The pending snooze, which rings at its instant.
  void SetSnooze(std::optional<UtcMs> until) { m_snooze.until = until; }
  std::optional<UtcMs> SnoozeUntil() const { return m_snooze.until; }
  bool Snoozing() const { return m_snooze.until.has_value(); }
  const SnoozeState& Snooze() const { return m_snooze; }

  // One minute check at now (tick: the tick count then). What it found missed waits for
  // TakeMissed; statusChanged says the tooltip's next alarm, snooze, skip or day moved.
  struct MinuteCheck {
    DueCheck due;
    bool statusChanged = false;
  };
  MinuteCheck Check(UtcMs now, std::uint32_t tick, bool enabled);
  // The next check: the first instant after now that needs one (the next alarm's minute, a
  // skipped one's, the local day's end for the tooltip), and at the latest the first millisecond
  // of the minute kMostMinutesBetweenChecks on, for a clock that moved without a word.
  UtcMs NextCheckAt(UtcMs now) const;
  static constexpr std::int64_t kMostMinutesBetweenChecks = 5;
  // The clock was set to now: it is measured from the last check's reading carried on by the
  // ticks since, which the change does not move.
  void ClockSet(UtcMs now, std::uint32_t tick);

  // What rings next, as the tooltip names it; Shown records what the tooltip now says.
  NextRingings NextAt(UtcMs now) const;
  void Shown(const NextRingings& next, UtcMs now) { m_statusKey = KeyOf(next, now); }
  // The instant the wake timer is for: a little before the next alarm or snooze, while the
  // alarm is on and waking is wanted.
  static std::optional<UtcMs> WakeAt(const NextRingings& next, bool wake);
  // True when the wake timer must be armed afresh for this instant (or cancelled), once each time.
  bool WakeTimerMoves(std::optional<UtcMs> at);

  // The next ringing (alarm or snooze) while the alarm is on; only within the lead of now.
  std::optional<UtcMs> NextRinging(UtcMs now, bool enabled) const;
  std::optional<UtcMs> RingingWithin(UtcMs now, bool enabled, std::int64_t lead) const;
  // The enabled records that ring at the next alarm's instant, when that is `at`.
  std::vector<AlarmEntry> AlarmsRingingAt(UtcMs at, UtcMs now, const std::vector<AlarmEntry>& alarms) const;

  // What was found missed and not told yet.
  void AddMissed(const Occurrence& missed) { m_missed.push_back(missed); }
  std::vector<Occurrence> TakeMissed() { return std::exchange(m_missed, {}); }

 private:
  // What the tooltip was last computed from (next alarm, next snooze, skip, local day).
  struct StatusKey {
    std::optional<UtcMs> alarm, snooze, skipped;
    std::int64_t day = 0;
    bool operator==(const StatusKey&) const = default;
  };
  StatusKey KeyOf(const NextRingings& next, UtcMs now) const;
  struct Reading {
    UtcMs wall = 0;
    std::uint32_t tick = 0;
  };

  WeekSchedule m_schedule;
  AlarmClock m_alarms;
  SnoozeState m_snooze;
  std::optional<Reading> m_lastCheck;  // the clock at the last check, and the tick count then
  StatusKey m_statusKey;
  std::optional<std::optional<UtcMs>> m_armedWake;  // empty until first armed
  std::vector<Occurrence> m_missed;
};
