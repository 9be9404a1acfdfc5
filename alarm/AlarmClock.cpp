#include "alarm/AlarmClock.h"

#include <algorithm>

namespace {

// Longer than any offset change, so an occurrence moved across midnight by one is still seen.
constexpr std::int64_t kMarginDays = 1;
// An interval longer than this is older than the late limit anyway; only its end is looked at.
constexpr std::int64_t kLongestLook = 8 * kMsPerDay;

int Weekday(std::int64_t dayNumber) { return static_cast<int>(((dayNumber + 4) % 7 + 7) % 7); }

}  // namespace

bool AlarmClock::HasRung(UtcMs at) const { return std::find(m_rung.begin(), m_rung.end(), at) != m_rung.end(); }

bool HasClockTime(const AlarmEntry& alarm) { return alarm.Hour() < 24 && alarm.Minute() < 60; }

UtcMs AlarmClock::StartOfMinute(UtcMs now) const { return now - MsIntoLocalMinute(*m_zone, now); }

void AlarmClock::Start(UtcMs now) {
  m_checkedUntil = StartOfMinute(now) - 1;
  m_started = true;
}

Occurrence AlarmClock::Resolve(const AlarmEntry& alarm, std::int64_t dayNumber) const {
  Occurrence occurrence;
  occurrence.alarm = alarm;
  const std::int64_t wall = dayNumber * kMsPerDay + alarm.Hour() * kMsPerHour + alarm.Minute() * kMsPerMinute;
  occurrence.named = FromWallMs(wall);
  occurrence.at = FromLocal(*m_zone, wall);
  return occurrence;
}

template <typename Visit>
void AlarmClock::ForEachOccurrence(const WeekSchedule& schedule, std::int64_t firstDay, std::int64_t lastDay,
                                   Visit&& visit) const {
  for (std::int64_t day = firstDay; day <= lastDay; ++day)
    for (const AlarmEntry& alarm : schedule.Day(Weekday(day)))
      if (HasClockTime(alarm)) visit(Resolve(alarm, day));
}

DueCheck AlarmClock::TakeDueAlarm(const WeekSchedule& schedule, const SnoozeState& snooze, bool enabled, UtcMs now) {
  if (!m_started) Start(now);
  DueCheck result;
  if (now < m_checkedUntil) {
    // The clock was set back: the time it gives back is checked again; what rang stays rung.
    m_checkedUntil = now;
    return result;
  }
  const UtcMs from = m_checkedUntil;
  if (now == from) return result;

  const auto decide = [&](const Occurrence& occurrence, bool isSnooze) {
    if (occurrence.at <= from || occurrence.at > now || (!isSnooze && HasRung(occurrence.at))) return;
    if (!enabled) {
      if (isSnooze) result.dropSnooze = true;
      return;
    }
    if (now - occurrence.at <= kLateLimit) {
      result.ring = true;
      if (!isSnooze) m_rung.push_back(occurrence.at);
    } else if (isSnooze) {
      result.dropSnooze = true;
    } else if (!result.missed || result.missed->at < occurrence.at) {
      result.missed = occurrence;
    }
  };

  const UtcMs lookFrom = std::max(from, now - kLongestLook);
  const std::int64_t firstDay = LocalDayNumber(*m_zone, lookFrom) - kMarginDays;
  const std::int64_t lastDay = LocalDayNumber(*m_zone, now) + kMarginDays;
  ForEachOccurrence(schedule, firstDay, lastDay, [&](const Occurrence& o) { decide(o, false); });
  if (snooze.snoozing)
    if (const auto next = FirstSnoozeAfter(snooze.alarm, from)) decide(*next, true);

  m_checkedUntil = now;
  // What a clock set back by up to the longest look could bring round again.
  std::erase_if(m_rung, [now](UtcMs at) { return at < now - kLongestLook; });
  return result;
}

std::optional<Occurrence> AlarmClock::NextAlarm(const WeekSchedule& schedule, UtcMs now) const {
  const UtcMs after = Horizon(now);
  const std::int64_t firstDay = LocalDayNumber(*m_zone, after) - kMarginDays;
  std::optional<Occurrence> next;
  // Eight days on from the last check reach every weekday's list once more.
  ForEachOccurrence(schedule, firstDay, firstDay + 8 + 2 * kMarginDays, [&](const Occurrence& o) {
    if (o.at > after && !HasRung(o.at) && (!next || o.at < next->at)) next = o;
  });
  return next;
}

std::optional<Occurrence> AlarmClock::FirstSnoozeAfter(const AlarmEntry& snooze, UtcMs after) const {
  if (!HasClockTime(snooze)) return std::nullopt;
  const std::int64_t firstDay = LocalDayNumber(*m_zone, after) - kMarginDays;
  for (std::int64_t day = firstDay; day <= firstDay + 2 + 2 * kMarginDays; ++day) {
    const Occurrence o = Resolve(snooze, day);
    if (o.at > after) return o;
  }
  return std::nullopt;
}

std::optional<Occurrence> AlarmClock::NextSnooze(const SnoozeState& snooze, UtcMs now) const {
  if (!snooze.snoozing) return std::nullopt;
  return FirstSnoozeAfter(snooze.alarm, Horizon(now));
}

std::optional<UtcMs> AlarmClock::NextRinging(const WeekSchedule& schedule, const SnoozeState& snooze,
                                             UtcMs now) const {
  const auto alarm = NextAlarm(schedule, now);
  const auto snoozeAt = NextSnooze(snooze, now);
  if (alarm && snoozeAt) return std::min(alarm->at, snoozeAt->at);
  if (alarm) return alarm->at;
  if (snoozeAt) return snoozeAt->at;
  return std::nullopt;
}

AlarmEntry SnoozeAlarmFrom(const SYSTEMTIME& now, unsigned minutes) {
  unsigned minute = now.wMinute + minutes;
  unsigned hour = now.wHour;
  if (minute > 59) {
    hour += 1;
    if (hour > 23) hour = 0;
    minute -= 60;
  }
  return AlarmEntry(static_cast<int>(hour), static_cast<int>(minute), 0x7f, false);
}
