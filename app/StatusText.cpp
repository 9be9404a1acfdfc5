#include "app/StatusText.h"

#include <cwchar>

namespace {

std::wstring Format(const wchar_t* pattern, auto... args) {
  wchar_t buffer[1024];
  std::swprintf(buffer, std::size(buffer), pattern, args...);
  return buffer;
}

std::wstring SnoozeText(const AlarmEntry& snooze) {
  return Format(L"Rousely\nSnoozing until %d:%02d", snooze.Hour(), snooze.Minute());
}

bool SameDate(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

}  // namespace

std::wstring StatusText(const AlarmStatus& status, const NextRingings& next, const SYSTEMTIME& now,
                        const DayNames& names) {
  if (!status.alarmEnabled) return L"Rousely\nAlarm disabled";
  if (!status.haveAlarms) return L"Rousely\nNo alarms have been scheduled";
  if (!status.haveEnabledAlarms) return L"Rousely\nAll alarms have been disabled";
  if (!next.alarm) return L"Rousely\nNo alarms have any days selected!";

  const Occurrence& alarm = *next.alarm;
  // The snooze is named when it rings first; on a tie the alarm is.
  if (status.snoozing && next.snooze && next.snooze->at < alarm.at) return SnoozeText(status.snoozeAlarm);
  if (SameDate(alarm.named, now))
    return Format(L"Rousely\nNext alarm set for %d:%02d", alarm.alarm.Hour(), alarm.alarm.Minute());
  return Format(L"Rousely\nNext alarm set for %ls, %d:%02d", names.m_fullNames[alarm.named.wDayOfWeek % 7].c_str(),
                alarm.alarm.Hour(), alarm.alarm.Minute());
}

unsigned TrayIconFor(const AlarmStatus& status, const NextRingings& next) {
  if (!status.alarmEnabled || !status.haveEnabledAlarms || !status.haveAlarms) return kRedIcon;
  return next.alarm ? kGreenIcon : kRedIcon;
}
