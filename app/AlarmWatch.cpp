/*
 * Each check takes what is due from the alarm clock, holds the missed occurrences until they are
 * collected, and compares a key of the next ringings with the last one to see whether the status
 * moved. The same look-ahead sets the time of the next check and of the wake timer. Callers pass
 * in every instant, and the reading kept by a check is what a later clock change is measured from.
 */
#include "app/AlarmWatch.h"

#include <algorithm>
#include <utility>

AlarmWatch::MinuteCheck AlarmWatch::Check(UtcMs now, std::uint32_t tick, bool enabled) {
  m_lastCheck = Reading{now, tick};
  MinuteCheck check;
  check.due = m_alarms.TakeDueAlarm(m_schedule, m_snooze, enabled, now);
  m_missed.insert(m_missed.end(), check.due.missed.begin(), check.due.missed.end());
  // Computed after the due alarm is taken, so the key reflects what that call left behind.
  const StatusKey key = KeyOf(NextAt(now), now);
  check.statusChanged = !(key == m_statusKey);
  m_statusKey = key;
  return check;
}

UtcMs AlarmWatch::NextCheckAt(UtcMs now) const {
  // Measured afresh from each check, so a check lands just after the minute turns and nothing drifts.
  const UtcMs nextMinute = now + (kMsPerMinute - MsIntoLocalMinute(m_alarms.Zone(), now));
  // At 07:00:20 the next minute is 07:01 and this limit 07:05; an alarm at 07:03 pulls it to
  // 07:03.
  UtcMs at = nextMinute + (kMostMinutesBetweenChecks - 1) * kMsPerMinute;
  // An idle program wakes only when something can change: an alarm or a skip comes due, or the
  // day turns. A resume or a clock change checks at once anyway. Every one of these instants
  // starts a minute, so none comes before the next minute's.
  const auto sooner = [&](std::optional<UtcMs> instant) {
    if (instant && *instant > now) at = std::max(nextMinute, std::min(at, *instant));
  };
  const NextRingings next = NextAt(now);
  if (next.alarm) sooner(next.alarm->at);
  if (next.skipped) sooner(next.skipped->at);
  // The next local midnight as a local reading; converting it through the zone keeps it right on
  // days of 23 or 25 hours.
  const std::int64_t dayStart = (LocalDayNumber(m_alarms.Zone(), now) + 1) * kMsPerDay;
  sooner(FromLocal(m_alarms.Zone(), dayStart));
  return at;
}

void AlarmWatch::ClockSet(UtcMs now, std::uint32_t tick) {
  if (!m_lastCheck) return;
  // Unsigned subtraction survives the tick count's wrap: from 0xFFFFFF00 to 0x100 gives 512 ms. It
  // holds for gaps under 2^32 ms, about 49 days.
  const UtcMs before = m_lastCheck->wall + static_cast<std::uint32_t>(tick - m_lastCheck->tick);
  m_alarms.ClockChanged(before, now);
}

NextRingings AlarmWatch::NextAt(UtcMs now) const {
  NextRingings next;
  next.alarm = m_alarms.NextAlarm(m_schedule, now);
  next.snooze = m_alarms.NextSnooze(m_snooze, now);
  next.skipped = m_alarms.SkippedOccurrenceOf(m_schedule);
  return next;
}

AlarmWatch::StatusKey AlarmWatch::KeyOf(const NextRingings& next, UtcMs now) const {
  StatusKey key;
  if (next.alarm) key.alarm = next.alarm->at;
  if (next.snooze) key.snooze = next.snooze->at;
  if (next.skipped) key.skipped = next.skipped->at;
  key.day = LocalDayNumber(m_alarms.Zone(), now);
  return key;
}

std::optional<UtcMs> AlarmWatch::WakeAt(const NextRingings& next, bool wake) {
  if (!wake) return std::nullopt;
  std::optional<UtcMs> at;
  if (next.alarm) at = next.alarm->at;
  if (next.snooze && (!at || next.snooze->at < *at)) at = next.snooze->at;
  // An alarm at 07:00 and a snooze at 06:50 give 06:49. With under a minute left, the result
  // already lies in the past.
  if (at) *at -= kWakeAhead;
  return at;
}

bool AlarmWatch::WakeTimerMoves(std::optional<UtcMs> at) {
  // The outer optional tells "never armed" from "armed for nothing", so the first call returns
  // true even when there is nothing to wake for, and a repeated cancel returns false.
  if (m_armedWake && *m_armedWake == at) return false;
  m_armedWake = at;
  return true;
}

std::optional<UtcMs> AlarmWatch::NextRinging(UtcMs now, bool enabled) const {
  if (!enabled) return std::nullopt;
  return m_alarms.NextRinging(m_schedule, m_snooze, now);
}

std::optional<UtcMs> AlarmWatch::RingingWithin(UtcMs now, bool enabled, std::int64_t lead) const {
  const std::optional<UtcMs> next = NextRinging(now, enabled);
  // The edge counts as within: with a lead of five minutes, a 07:00 ringing is reported from 06:55
  // exactly.
  if (!next || *next - lead > now) return std::nullopt;
  return next;
}

std::vector<AlarmEntry> AlarmWatch::AlarmsRingingAt(UtcMs at, UtcMs now, const std::vector<AlarmEntry>& alarms) const {
  std::vector<AlarmEntry> due;
  const std::optional<Occurrence> next = m_alarms.NextAlarm(m_schedule, now);
  if (!next || next->at != at) return due;
  for (const AlarmEntry& alarm : alarms)
    if (alarm.IsEnabled() && HasClockTime(alarm) && alarm.IsDue(next->named)) due.push_back(alarm);
  return due;
}
