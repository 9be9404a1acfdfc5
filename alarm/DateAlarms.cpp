#include "alarm/DateAlarms.h"

#include "alarm/ZoneRule.h"

namespace {

bool Digits(std::wstring_view text, int& value) {
  if (text.empty()) return false;
  value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  return true;
}

}  // namespace

bool ParseIsoDate(std::wstring_view text, std::int32_t& day) {
  if (text.size() != 10 || text[4] != L'-' || text[7] != L'-') return false;
  int year = 0, month = 0, date = 0;
  if (!Digits(text.substr(0, 4), year) || !Digits(text.substr(5, 2), month) || !Digits(text.substr(8, 2), date))
    return false;
  if (year < 1970 || month < 1 || month > 12 || date < 1) return false;
  const std::int64_t days = DaysFromCivil(year, month, date);
  // 31 February and the like come back as another date.
  const SYSTEMTIME back = FromWallMs(days * kMsPerDay);
  if (back.wMonth != month || back.wDay != date) return false;
  day = static_cast<std::int32_t>(days);
  return true;
}

std::wstring IsoDate(std::int64_t day) {
  const SYSTEMTIME t = FromWallMs(day * kMsPerDay);
  const unsigned values[] = {t.wYear, t.wMonth, t.wDay};
  // Put together by hand, like the alarm labels: no stream or locale for one date.
  std::wstring out;
  for (int i = 0; i < 3; ++i) {
    std::wstring part = std::to_wstring(values[i]);
    while (part.size() < (i == 0 ? 4u : 2u)) part.insert(part.begin(), L'0');
    if (i) out += L'-';
    out += part;
  }
  return out;
}

std::wstring EncodeAlarmDates(const std::vector<AlarmEntry>& alarms) {
  std::size_t last = 0;  // one past the last record with a date
  for (std::size_t i = 0; i < alarms.size(); ++i)
    if (alarms[i].HasDate()) last = i + 1;
  std::wstring stored;
  for (std::size_t i = 0; i < last; ++i) {
    if (i) stored += L';';
    if (alarms[i].HasDate()) stored += IsoDate(alarms[i].m_date);
  }
  return stored;
}

void ApplyAlarmDates(std::vector<AlarmEntry>& alarms, std::wstring_view stored) {
  std::size_t record = 0;
  while (record < alarms.size() && !stored.empty()) {
    const std::size_t end = stored.find(L';');
    const std::wstring_view entry = stored.substr(0, end);
    AlarmEntry& alarm = alarms[record++];
    if (!entry.empty() && !(alarm.m_days & kEveryDayBits)) {
      std::int32_t day = 0;
      if (ParseIsoDate(entry, day))
        alarm.m_date = day;
      else
        alarm = SwitchedOff(alarm);
    }
    if (end == std::wstring_view::npos) break;
    stored.remove_prefix(end + 1);
  }
}

AlarmEntry SwitchedOff(AlarmEntry alarm) {
  alarm.m_days = static_cast<std::uint8_t>(alarm.m_days & ~kAlarmEnabledBit);
  return alarm;
}

bool SwitchOffPassedDates(std::vector<AlarmEntry>& alarms, std::int64_t today) {
  bool changed = false;
  for (AlarmEntry& alarm : alarms)
    if (alarm.HasDate() && alarm.IsEnabled() && alarm.m_date < today) {
      alarm = SwitchedOff(alarm);
      changed = true;
    }
  return changed;
}

bool SwitchOffDone(std::vector<AlarmEntry>& alarms, const std::vector<AlarmEntry>& done) {
  bool changed = false;
  for (AlarmEntry& alarm : alarms)
    for (const AlarmEntry& d : done)
      if (d.HasDate() && alarm == d && alarm.IsEnabled()) {
        alarm = SwitchedOff(alarm);
        changed = true;
      }
  return changed;
}

std::optional<std::int64_t> PauseFromStored(std::wstring_view stored, std::int64_t today) {
  std::int32_t day = 0;
  if (!ParseIsoDate(stored, day) || day < today || day > today + kLongestPauseDays) return std::nullopt;
  return day;
}
