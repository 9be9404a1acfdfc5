#include "alarm/AlarmEntry.h"

#include "alarm/ZoneRule.h"

namespace {

// Bits 11-15 of a time word carry nothing; masking keeps stray bits out of the time order.
constexpr std::uint16_t kTimeMask = 0x7ff;

std::uint8_t DayBit(WORD dayOfWeek) {
  // A weekday outside 0..6 matches no alarm rather than reading past the table.
  return dayOfWeek < DayBitTable.size() ? DayBitTable[dayOfWeek] : 0;
}

}  // namespace

AlarmEntry AlarmEntry::FromLocalTime(const SYSTEMTIME& now, bool enabled) {
  return AlarmEntry(now.wHour, now.wMinute, DayBit(now.wDayOfWeek), enabled);
}

bool AlarmEntry::IsDue(const SYSTEMTIME& now) const {
  if (HasDate())
    return DaysFromCivil(now.wYear, now.wMonth, now.wDay) == m_date && Minute() == now.wMinute && Hour() == now.wHour;
  return (m_days & DayBit(now.wDayOfWeek)) != 0 && Minute() == now.wMinute && Hour() == now.wHour;
}

std::vector<AlarmEntry> DecodeAlarms(std::span<const std::uint8_t> stored) {
  std::vector<AlarmEntry> alarms;
  alarms.reserve(stored.size() / 3);
  // The offset grows only after three bytes were there to read, so it never passes the size and
  // the unsigned subtraction cannot wrap.
  for (std::size_t offset = 0; stored.size() - offset >= 3; offset += 3) {
    AlarmEntry entry;
    // Bytes DE 01 give 0x1DE = 478 = 7 * 64 + 30, which is 07:30.
    entry.m_time = static_cast<std::uint16_t>((stored[offset] | (stored[offset + 1] << 8)) & kTimeMask);
    entry.m_days = stored[offset + 2];
    alarms.push_back(entry);
  }
  return alarms;
}

std::vector<AlarmEntry> DecodeAlarms(const std::vector<std::uint8_t>& stored) {
  return DecodeAlarms(std::span<const std::uint8_t>(stored));
}

std::vector<std::uint8_t> EncodeAlarms(const std::vector<AlarmEntry>& alarms) {
  std::vector<std::uint8_t> stored(alarms.size() * 3);
  for (std::size_t i = 0; i < alarms.size(); ++i) {
    const std::uint16_t time = alarms[i].m_time & kTimeMask;
    stored[3 * i] = static_cast<std::uint8_t>(time & 0xff);
    stored[3 * i + 1] = static_cast<std::uint8_t>(time >> 8);
    // The day byte goes out whole, so the enabled bit survives a round trip.
    stored[3 * i + 2] = alarms[i].m_days;
  }
  return stored;
}
