/*
 * Turns the alarm's state and its next occurrences into the tray's tooltip, icon, menu text and
 * missed-alarm balloon. Nothing here reads a clock or keeps state: the caller passes now and the
 * day names, so equal input gives equal text. An occurrence's at decides order and duplicates,
 * while its named fields are what gets printed and compared by date.
 */
#include "app/StatusText.h"

#include <cwchar>

#include "app/Preflight.h"

namespace {

// The arguments pass through C varargs, so a string goes in as c_str() to match %ls.
std::wstring Format(const wchar_t* pattern, auto... args) {
  wchar_t buffer[1024];
  std::swprintf(buffer, std::size(buffer), pattern, args...);
  return buffer;
}

std::wstring ClockText(const SYSTEMTIME& named) { return Format(L"%d:%02d", named.wHour, named.wMinute); }

bool SameDate(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

const std::wstring& ShortDayName(const SYSTEMTIME& named, const DayNames& names) {
  return names.m_shortNames[named.wDayOfWeek % 7];
}

// Needs next.alarm to hold a value; StatusText returns earlier when it does not.
std::wstring NextRingingText(const AlarmStatus& status, const NextRingings& next, const SYSTEMTIME& now,
                             const DayNames& names) {
  const Occurrence& alarm = *next.alarm;
  // The snooze is named when it rings first; on a tie the alarm is.
  if (status.snoozing && next.snooze && next.snooze->at < alarm.at)
    return L"Rousely\nSnoozing until " + ClockText(next.snooze->named);
  // Dates are compared, not weekdays: on Tuesday at 8:00, an alarm for next Tuesday at 7:00 still
  // gets its day name.
  if (SameDate(alarm.named, now)) return L"Rousely\nNext alarm set for " + ClockText(alarm.named);
  return Format(L"Rousely\nNext alarm set for %ls, %d:%02d", names.m_fullNames[alarm.named.wDayOfWeek % 7].c_str(),
                alarm.named.wHour, alarm.named.wMinute);
}

}  // namespace

std::wstring ShortOccurrenceText(const Occurrence& occurrence, const DayNames& names) {
  return ShortDayName(occurrence.named, names) + L' ' + ClockText(occurrence.named);
}

std::wstring StatusText(const AlarmStatus& status, const NextRingings& next, const SYSTEMTIME& now,
                        const DayNames& names) {
  if (!status.alarmEnabled) return L"Rousely\nAlarm disabled";
  if (!status.haveAlarms) return L"Rousely\nNo alarms have been scheduled";
  if (!status.haveEnabledAlarms) return L"Rousely\nAll alarms have been disabled";
  if (!next.alarm) return L"Rousely\nNo alarms have any days selected!";

  // With 40 characters here, the skip line gets 127 - 40 - 1 = 86, the 1 being the line break. The
  // size check also keeps that unsigned subtraction from wrapping.
  std::wstring text = NextRingingText(status, next, now, names);
  // The skip has a short line of its own; only that line is cut to make the tooltip fit.
  if (next.skipped && text.size() + 1 < kMaxTipCharacters)
    text +=
        L'\n' + CutToFit(L"Skipped: " + ShortOccurrenceText(*next.skipped, names), kMaxTipCharacters - text.size() - 1);
  return CutToFit(text, kMaxTipCharacters);
}

unsigned TrayIconFor(const AlarmStatus& status, const NextRingings& next) {
  if (!status.alarmEnabled || !status.haveEnabledAlarms || !status.haveAlarms) return kRedIcon;
  return next.alarm ? kGreenIcon : kRedIcon;
}

std::wstring SkipMenuText(const std::optional<Occurrence>& target, const DayNames& names) {
  if (!target) return L"S&kip Next Alarm";
  return L"S&kip Next Alarm (" + ShortOccurrenceText(*target, names) + L')';
}

std::wstring MissedAlarmsText(const std::vector<Occurrence>& missed, const SYSTEMTIME& now, const DayNames& names) {
  std::vector<std::wstring> times;
  UtcMs last = 0;
  for (const Occurrence& occurrence : missed) {
    // Only the previous kept instant is compared, so equal instants must be neighbours in the
    // list.
    if (!times.empty() && occurrence.at == last) continue;  // alarms sharing an instant
    last = occurrence.at;
    times.push_back(SameDate(occurrence.named, now) ? ClockText(occurrence.named)
                                                    : ShortOccurrenceText(occurrence, names));
  }
  if (times.empty()) return L"";
  if (times.size() == 1) return CutToFit(L"Missed alarm at " + times.front(), kMaxBalloonCharacters);

  // Of 7:00, 7:30 and 8:00, showing all gives "7:00, 7:30 and 8:00"; showing two gives "7:00, 7:30
  // and 1 more".
  const auto listed = [&](std::size_t shown) {
    std::wstring text = L"Missed alarms at ";
    const std::size_t rest = times.size() - shown;
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) text += rest == 0 && i + 1 == shown ? L" and " : L", ";
      text += times[i];
    }
    if (rest > 0) text += L" and " + std::to_wstring(rest) + L" more";
    return text;
  };
  // As many times as the balloon holds, the rest counted.
  std::size_t shown = times.size();
  // The loop drops one time per round and stops at one, so the list never becomes a bare count.
  std::wstring text = listed(shown);
  while (text.size() > kMaxBalloonCharacters && shown > 1) text = listed(--shown);
  return CutToFit(text, kMaxBalloonCharacters);
}
