#include "alarm/WeekSchedule.h"

#include <algorithm>

namespace {

const WeekSchedule::DayList kNoAlarms;

bool IsDay(int day) { return day >= 0 && day < WeekSchedule::kDays; }

// Moves the first `count` entries to the back, keeping the order of both parts.
void RotateFront(WeekSchedule::DayList& list, std::ptrdiff_t count) {
  std::rotate(list.begin(), list.begin() + count, list.end());
}

}  // namespace

WeekSchedule::DayList* WeekSchedule::List(int day) {
  return IsDay(day) ? &m_lists[static_cast<std::size_t>(day)] : nullptr;
}

const WeekSchedule::DayList& WeekSchedule::Day(int day) const {
  return IsDay(day) ? m_lists[static_cast<std::size_t>(day)] : kNoAlarms;
}

std::optional<AlarmEntry> WeekSchedule::Front(int day) const {
  const DayList& list = Day(day);
  if (list.empty()) return std::nullopt;
  return list.front();
}

WeekSchedule::BuildFacts WeekSchedule::Build(const std::vector<AlarmEntry>& alarms) {
  BuildFacts facts;
  m_dated.clear();
  for (const AlarmEntry& alarm : alarms) {
    if (!alarm.IsEnabled() || !alarm.HasDate() || (alarm.m_days & kEveryDayBits)) continue;
    const auto at = std::find_if(m_dated.begin(), m_dated.end(),
                                 [&alarm](const AlarmEntry& e) { return e.m_time > alarm.m_time; });
    m_dated.insert(at, alarm);
  }
  for (int day = 0; day < kDays; ++day) {
    m_lists[static_cast<std::size_t>(day)].clear();
    for (const AlarmEntry& alarm : alarms) {
      facts.haveAlarms = true;
      if (!alarm.IsEnabled()) continue;
      facts.haveEnabledAlarms = true;
      if (alarm.m_days & DayBitTable[static_cast<std::size_t>(day)]) InsertSorted(day, alarm);
    }
  }
  return facts;
}

void WeekSchedule::InsertSorted(int day, const AlarmEntry& entry) {
  DayList* list = List(day);
  if (!list) return;
  // A front-to-back walk rather than a binary search: the list may be rotated. Equal times
  // keep their arrival order, the newcomer last.
  const auto at =
      std::find_if(list->begin(), list->end(), [&entry](const AlarmEntry& e) { return e.m_time > entry.m_time; });
  list->insert(at, entry);
}

// Rotates the entries earlier than now to the back. The list is a rotation of its time order, so
// the run of earlier entries at the front ends at the first one not earlier.
void WeekSchedule::SkipPast(int day, const SYSTEMTIME& now) {
  DayList* list = List(day);
  if (!list || list->size() < 2) return;
  const std::uint16_t nowTime = AlarmEntry::FromLocalTime(now, true).m_time;
  // With nothing later than now the day is over: keep the earliest in front for next week.
  if (!(list->back().m_time > nowTime)) return;
  const auto next =
      std::find_if(list->begin(), list->end(), [nowTime](const AlarmEntry& e) { return !(e.m_time < nowTime); });
  RotateFront(*list, next - list->begin());
}

void WeekSchedule::AdvanceDue(int day, const SYSTEMTIME& now) {
  DayList* list = List(day);
  if (!list || list->size() < 2) return;
  // At most one full turn: a list where everything is due ends as it began.
  const auto firstNotDue =
      std::find_if(list->begin(), list->end(), [&now](const AlarmEntry& e) { return !e.IsDue(now); });
  RotateFront(*list, firstNotDue - list->begin());
}

void WeekSchedule::Clear() {
  for (DayList& list : m_lists) list.clear();
  m_dated.clear();
}
