#include "alarm/AlarmClock.h"

#include <algorithm>

namespace {

// Longer than any offset change, so an occurrence moved across midnight by one is still seen.
constexpr std::int64_t kMarginDays = 1;
// An interval longer than this is older than the late limit anyway; only its end is looked at.
constexpr std::int64_t kLongestLook = AlarmClock::kRememberFor;

int Weekday(std::int64_t dayNumber) { return static_cast<int>(((dayNumber + 4) % 7 + 7) % 7); }

bool EarlierOccurrence(const Occurrence& a, const Occurrence& b) { return a.at < b.at; }

}  // namespace

UtcMs SnoozeUntil(UtcMs now, int minutes) { return now + std::int64_t{minutes} * kMsPerMinute; }

bool AlarmClock::HasRung(UtcMs at) const { return std::find(m_rung.begin(), m_rung.end(), at) != m_rung.end(); }

bool RingsAgainAfterRestart(UtcMs ringingSince, UtcMs now) {
  return now >= ringingSince ? now - ringingSince <= AlarmClock::kLateLimit
                             : ringingSince - now <= AlarmClock::kLateLimit;
}

bool HasClockTime(const AlarmEntry& alarm) { return alarm.Hour() < 24 && alarm.Minute() < 60; }

UtcMs AlarmClock::StartOfMinute(UtcMs now) const { return now - MsIntoLocalMinute(*m_zone, now); }

void AlarmClock::Start(UtcMs now) {
  m_checkedUntil = StartOfMinute(now) - 1;
  m_started = true;
}

std::optional<UtcMs> AlarmClock::Progress() const {
  if (!m_started) return std::nullopt;
  // The end of the last minute checked whole. Occurrences fall on the first millisecond of a
  // minute, so nothing lies between this and the last check but what that check decided (and
  // remembered, when it rang). Taken up again it gives itself back.
  return StartOfMinute(m_checkedUntil + 1) - 1;
}

void AlarmClock::RestoreProgress(UtcMs progress, UtcMs now) {
  if (progress > now) return;
  m_checkedUntil = std::min(progress, StartOfMinute(now) - 1);
  m_started = true;
}

void AlarmClock::ForgetRungAfter(UtcMs now) {
  std::erase_if(m_rung, [now](UtcMs at) { return at > now; });
}

void AlarmClock::ClockChanged(UtcMs before, UtcMs now) {
  if (!m_started || now >= before) return;
  if (before - now > kLateLimit) ForgetRungAfter(now);
  // The hours given back are checked again; the check itself sees no step left to measure.
  if (now < m_checkedUntil) m_checkedUntil = now;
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
  for (const AlarmEntry& alarm : schedule.Dated())
    if (HasClockTime(alarm) && alarm.m_date >= firstDay && alarm.m_date <= lastDay) visit(Resolve(alarm, alarm.m_date));
}

DueCheck AlarmClock::TakeDueAlarm(const WeekSchedule& schedule, const SnoozeState& snooze, bool enabled, UtcMs now) {
  if (!m_started) Start(now);
  DueCheck result;
  if (now < m_checkedUntil) {
    // Set back with no word of it (ClockChanged was not called: the clock moved while the
    // computer slept). The last check is the latest reading known, so the step is at least this.
    if (m_checkedUntil - now > kLateLimit) ForgetRungAfter(now);
    m_checkedUntil = now;
    return result;
  }
  const UtcMs from = m_checkedUntil;
  if (now == from) return result;
  const std::optional<UtcMs> skipAt = SkipAt();
  const std::optional<UtcMs> pauseEnd = PauseEnd();
  bool pauseReached = pauseEnd && now >= *pauseEnd + kMsPerDay;

  const auto decide = [&](const Occurrence& occurrence) {
    if (occurrence.at <= from || occurrence.at > now) return;
    if (pauseEnd) {
      if (occurrence.at < *pauseEnd) return;
      pauseReached = true;
    }
    if (HasRung(occurrence.at) || occurrence.at == skipAt) return;
    if (!enabled) return;
    if (now - occurrence.at <= kLateLimit) {
      result.ring = true;
      result.rang.push_back(occurrence);
    } else {
      result.missed.push_back(occurrence);
    }
  };

  const UtcMs lookFrom = std::max(from, now - kLongestLook);
  const std::int64_t firstDay = LocalDayNumber(*m_zone, lookFrom) - kMarginDays;
  const std::int64_t lastDay = LocalDayNumber(*m_zone, now) + kMarginDays;
  ForEachOccurrence(schedule, firstDay, lastDay, decide);
  std::stable_sort(result.rang.begin(), result.rang.end(), EarlierOccurrence);
  std::stable_sort(result.missed.begin(), result.missed.end(), EarlierOccurrence);
  for (const Occurrence& occurrence : result.rang)
    if (!HasRung(occurrence.at)) m_rung.push_back(occurrence.at);

  // The snooze is an instant: due once it has come, however it was reached (a restart, a resume).
  if (snooze.until && *snooze.until <= now) {
    if (enabled && now - *snooze.until <= kLateLimit)
      result.ring = true;
    else
      result.dropSnooze = true;
  }

  if (pauseReached) {
    m_pauseUntil.reset();
    result.pauseEnded = true;
  }

  if (skipAt && *skipAt <= now) {
    // Remembered like a ringing, so a small step back does not bring it round again.
    if (!HasRung(*skipAt)) m_rung.push_back(*skipAt);
    m_skip.reset();
    result.skipEnded = true;
  }

  m_checkedUntil = now;
  // What a clock set back by up to the longest look could bring round again.
  std::erase_if(m_rung, [now](UtcMs at) { return at < now - kLongestLook; });
  std::sort(m_rung.begin(), m_rung.end());
  return result;
}

std::optional<UtcMs> AlarmClock::PauseEnd() const {
  if (!m_pauseUntil) return std::nullopt;
  return FromLocal(*m_zone, *m_pauseUntil * kMsPerDay);
}

std::optional<Occurrence> AlarmClock::FirstAfter(const WeekSchedule& schedule, UtcMs after, bool withSkipped) const {
  // Nothing rings before a pause ends.
  if (const std::optional<UtcMs> pauseEnd = PauseEnd()) after = std::max(after, *pauseEnd - 1);
  const std::int64_t firstDay = LocalDayNumber(*m_zone, after) - kMarginDays;
  std::optional<Occurrence> next;
  // Eight days on from the last check reach every weekday's list once more; a week more past a
  // skipped occurrence that was the only one of its week.
  const std::int64_t days = 8 + 2 * kMarginDays + (m_skip ? 7 : 0);
  const std::optional<UtcMs> skipAt = SkipAt();
  ForEachOccurrence(schedule, firstDay, firstDay + days, [&](const Occurrence& o) {
    if (o.at > after && !HasRung(o.at) && (withSkipped || o.at != skipAt) && (!next || o.at < next->at)) next = o;
  });
  // A date beyond the week looked at rings once it comes.
  if (!next)
    for (const AlarmEntry& alarm : schedule.Dated()) {
      if (!HasClockTime(alarm) || alarm.m_date <= firstDay + days) continue;
      const Occurrence o = Resolve(alarm, alarm.m_date);
      if (o.at > after && (withSkipped || o.at != skipAt) && (!next || o.at < next->at)) next = o;
    }
  return next;
}

std::optional<Occurrence> AlarmClock::NextAlarm(const WeekSchedule& schedule, UtcMs now) const {
  return FirstAfter(schedule, Horizon(now), false);
}

std::optional<Occurrence> AlarmClock::NextSnooze(const SnoozeState& snooze, UtcMs) const {
  if (!snooze.until) return std::nullopt;
  Occurrence occurrence;
  occurrence.at = *snooze.until;
  occurrence.named = ToLocal(*m_zone, occurrence.at);
  occurrence.alarm = AlarmEntry(occurrence.named.wHour, occurrence.named.wMinute, kEveryDayBits, false);
  return occurrence;
}

std::optional<UtcMs> AlarmClock::NextRinging(const WeekSchedule& schedule, const SnoozeState& snooze, UtcMs now) const {
  const auto alarm = NextAlarm(schedule, now);
  const auto snoozeAt = NextSnooze(snooze, now);
  if (alarm && snoozeAt) return std::min(alarm->at, snoozeAt->at);
  if (alarm) return alarm->at;
  if (snoozeAt) return snoozeAt->at;
  return std::nullopt;
}

void AlarmClock::Skip(const Occurrence& occurrence) {
  // The record as it is kept: a dated alarm's date is the skip's day already.
  AlarmEntry record = occurrence.alarm;
  record.m_date = kNoDate;
  m_skip = SkippedOccurrence{DaysFromCivil(occurrence.named.wYear, occurrence.named.wMonth, occurrence.named.wDay),
                             record};
}

std::optional<UtcMs> AlarmClock::SkipAt() const {
  if (!m_skip || !HasClockTime(m_skip->alarm)) return std::nullopt;
  return Resolve(m_skip->alarm, m_skip->day).at;
}

std::optional<Occurrence> AlarmClock::SkippedIn(const WeekSchedule& schedule) const {
  if (!m_skip) return std::nullopt;
  for (const AlarmEntry& alarm : schedule.Day(Weekday(m_skip->day)))
    if (alarm == m_skip->alarm && HasClockTime(alarm)) return Resolve(alarm, m_skip->day);
  for (const AlarmEntry& alarm : schedule.Dated())
    if (alarm.m_date == m_skip->day && alarm.m_time == m_skip->alarm.m_time && alarm.m_days == m_skip->alarm.m_days &&
        HasClockTime(alarm))
      return Resolve(alarm, m_skip->day);
  return std::nullopt;
}

std::optional<Occurrence> AlarmClock::SkippedOccurrenceOf(const WeekSchedule& schedule) const {
  return SkippedIn(schedule);
}

std::optional<Occurrence> AlarmClock::SkipTarget(const WeekSchedule& schedule, UtcMs now) const {
  if (m_skip) return SkippedOccurrenceOf(schedule);
  return NextAlarm(schedule, now);
}

bool AlarmClock::DropSkipUnlessIn(const WeekSchedule& schedule) {
  if (!m_skip || SkippedIn(schedule)) return false;
  m_skip.reset();
  return true;
}

void AlarmClock::Restore(std::vector<UtcMs> remembered, std::optional<SkippedOccurrence> skip, UtcMs now) {
  std::erase_if(remembered, [now](UtcMs at) { return at < now - kRememberFor || at > now + kLateLimit; });
  std::sort(remembered.begin(), remembered.end());
  remembered.erase(std::unique(remembered.begin(), remembered.end()), remembered.end());
  m_rung = std::move(remembered);
  m_skip = skip;
}
