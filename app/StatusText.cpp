#include "app/StatusText.h"

#include <cwchar>

namespace {

constexpr int kSearchSteps = 8;  // today, the six days after, and today a week on

std::wstring Format(const wchar_t* pattern, auto... args) {
  wchar_t buffer[1024];
  std::swprintf(buffer, std::size(buffer), pattern, args...);
  return buffer;
}

std::wstring SnoozeText(const AlarmEntry& snooze) {
  return Format(L"Rousely\nSnoozing until %d:%02d", snooze.Hour(), snooze.Minute());
}

}  // namespace

std::wstring StatusText(const WeekSchedule& schedule, const AlarmStatus& status, const SYSTEMTIME& now,
                        const DayNames& names) {
  if (!status.alarmEnabled) return L"Rousely\nAlarm disabled";
  if (!status.haveAlarms) return L"Rousely\nNo alarms have been scheduled";
  if (!status.haveEnabledAlarms) return L"Rousely\nAll alarms have been disabled";

  const std::optional<NextAlarm> next = FindNextAlarm(schedule, now);
  if (!next) return L"Rousely\nNo alarms have any days selected!";
  if (next->daysAhead == 0) {
    if (status.snoozing && status.snoozeAlarm.m_time < next->entry.m_time) return SnoozeText(status.snoozeAlarm);
    return Format(L"Rousely\nNext alarm set for %d:%02d", next->entry.Hour(), next->entry.Minute());
  }
  if (status.snoozing) return SnoozeText(status.snoozeAlarm);
  return Format(L"Rousely\nNext alarm set for %ls, %d:%02d", names.m_fullNames[next->day].c_str(), next->entry.Hour(),
                next->entry.Minute());
}

unsigned TrayIconFor(const WeekSchedule& schedule, const AlarmStatus& status, const SYSTEMTIME& now) {
  if (!status.alarmEnabled || !status.haveEnabledAlarms || !status.haveAlarms) return kRedIcon;
  return FindNextAlarm(schedule, now) ? kGreenIcon : kRedIcon;
}

std::optional<NextAlarm> FindNextAlarm(const WeekSchedule& schedule, const SYSTEMTIME& now) {
  const AlarmEntry nowEntry = AlarmEntry::FromLocalTime(now, true);
  for (int step = 0; step < kSearchSteps; ++step) {
    const int day = (now.wDayOfWeek + step) % 7;
    const auto& list = schedule.Day(day);
    if (list.empty()) continue;
    // Today's first entry only counts while it still lies ahead.
    if (step == 0 && !(list.front().m_time > nowEntry.m_time)) continue;
    return NextAlarm{step, day, list.front()};
  }
  return std::nullopt;
}

bool TakeDueAlarm(WeekSchedule& schedule, bool snoozing, const AlarmEntry& snoozeAlarm, const SYSTEMTIME& now) {
  const int today = now.wDayOfWeek % 7;
  schedule.SkipMissed(today, now);
  const auto& list = schedule.Day(today);
  const bool alarmDue = !list.empty() && list.front().IsDue(now);
  if (!alarmDue && !(snoozing && snoozeAlarm.IsDue(now))) return false;
  schedule.AdvanceDue(today, now);
  return true;
}

AlarmEntry SnoozeAlarmFrom(const SYSTEMTIME& now, unsigned minutes) {
  unsigned minute = now.wMinute + minutes;
  unsigned hour = now.wHour;
  if (minute > 59) {
    hour += 1;
    if (hour > 23) hour = 0;
    minute -= 60;
  }
  return AlarmEntry(static_cast<int>(hour), static_cast<int>(minute), kEveryDayBits, false);
}
