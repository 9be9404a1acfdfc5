// The "AlarmDates" codec and what a date that has come does to its record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alarm/DateAlarms.h"
#include "alarm/ZoneRule.h"

namespace {

// Builds a record of the dated kind: no weekday bits, and the date kept as a day number in m_date,
// which is set after construction because the constructor call carries no date.
AlarmEntry Dated(int hour, int minute, int year, int month, int day, bool enabled = true) {
  AlarmEntry entry(hour, minute, 0, enabled);
  entry.m_date = static_cast<std::int32_t>(DaysFromCivil(year, month, day));
  return entry;
}

const AlarmEntry kWeekly(7, 30, kWeekdayBits, true);
const AlarmEntry kNoDay(6, 0, 0, true);  // no weekday, no date: rings never, as it always did

// An entry's place in the string is its record's index, so undated records ahead of a dated one
// leave empty entries: two of them give the ";;" before 2027-01-12. Nothing is written after the
// last dated record, and a list with no dates gives an empty string.
TEST(AlarmDates, EncodeNamesEachRecordInOrder) {
  struct Case {
    const char* name;
    std::vector<AlarmEntry> alarms;
    std::wstring stored;
  };
  const std::vector<Case> cases{
      {"no alarms", {}, L""},
      {"weekly alone: no value at all", {kWeekly, kNoDay}, L""},
      {"one dated", {Dated(7, 30, 2027, 1, 12)}, L"2027-01-12"},
      {"dated after weekly ones", {kWeekly, kNoDay, Dated(7, 30, 2027, 1, 12)}, L";;2027-01-12"},
      {"trailing weekly ones leave no entry", {Dated(7, 30, 2028, 2, 29), kWeekly}, L"2028-02-29"},
      {"two dated", {Dated(7, 0, 2027, 12, 31), kWeekly, Dated(8, 0, 2030, 6, 1)}, L"2027-12-31;;2030-06-01"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.stored, EncodeAlarmDates(c.alarms)) << c.name;
}

// An empty or missing entry leaves its record as it was, a readable date is set on it, and text
// that is no valid date switches it off. A record with weekdays takes neither effect, and entries
// past the third record are dropped.
TEST(AlarmDates, DecodeGivesDatesBackAndSwitchesOffWhatCannotBeRead) {
  struct Case {
    const char* name;
    std::wstring stored;
    std::vector<AlarmEntry> expected;  // read into {kNoDay, kWeekly, kNoDay}
  };
  const AlarmEntry off = SwitchedOff(kNoDay);
  AlarmEntry on12 = kNoDay;
  on12.m_date = static_cast<std::int32_t>(DaysFromCivil(2027, 1, 12));
  AlarmEntry third = kNoDay;
  third.m_date = static_cast<std::int32_t>(DaysFromCivil(2027, 3, 1));
  // The unreadable rows each fail for another reason: 2027 is no leap year, "2027-1-12" lacks the
  // padded month, and "+027-01-12" has the right length and dashes but a sign where a digit
  // belongs.
  const std::vector<Case> cases{
      {"missing", L"", {kNoDay, kWeekly, kNoDay}},
      {"first dated", L"2027-01-12", {on12, kWeekly, kNoDay}},
      {"third dated", L";;2027-03-01", {kNoDay, kWeekly, third}},
      {"a weekly record ignores its entry", L"2027-01-12;2027-01-12", {on12, kWeekly, kNoDay}},
      {"more entries than records", L"2027-01-12;;;2027-01-12;2027-01-12", {on12, kWeekly, kNoDay}},
      {"garbage", L"tomorrow", {off, kWeekly, kNoDay}},
      {"no such day", L"2027-02-29", {off, kWeekly, kNoDay}},
      {"month 13", L";;2027-13-01", {kNoDay, kWeekly, off}},
      {"short", L"2027-1-12", {off, kWeekly, kNoDay}},
      {"signs", L"+027-01-12", {off, kWeekly, kNoDay}},
      {"before 1970", L"1969-12-31", {off, kWeekly, kNoDay}},
  };
  for (const Case& c : cases) {
    // The list is rebuilt for each case because ApplyAlarmDates changes it in place.
    std::vector<AlarmEntry> alarms{kNoDay, kWeekly, kNoDay};
    ApplyAlarmDates(alarms, c.stored);
    EXPECT_EQ(c.expected, alarms) << c.name;
  }
}

TEST(AlarmDates, RoundTripKeepsEveryDate) {
  std::vector<AlarmEntry> alarms{kWeekly, Dated(23, 59, 2099, 12, 31), kNoDay, Dated(0, 0, 2027, 1, 4, false)};
  std::vector<AlarmEntry> read = alarms;
  // With the dates cleared first, equality below can only come from the string. The last record is
  // disabled and must get its date back without being switched on.
  for (AlarmEntry& a : read) a.m_date = kNoDate;
  ApplyAlarmDates(read, EncodeAlarmDates(alarms));
  EXPECT_EQ(alarms, read);
  // "Alarms" itself keeps its three bytes a record, whatever the dates.
  EXPECT_EQ(EncodeAlarms(alarms).size(), 12u);
}

TEST(AlarmDates, PassedAndDoneDatesSwitchOff) {
  const std::int64_t today = DaysFromCivil(2027, 1, 12);
  std::vector<AlarmEntry> alarms{Dated(7, 0, 2027, 1, 11), Dated(7, 0, 2027, 1, 12), Dated(7, 0, 2027, 1, 13),
                                 kWeekly, kNoDay};
  // The result tells whether a record changed, so the same call repeated below gives false.
  EXPECT_TRUE(SwitchOffPassedDates(alarms, today));
  EXPECT_FALSE(alarms[0].IsEnabled()) << "yesterday";
  EXPECT_TRUE(alarms[1].IsEnabled()) << "today: its time may still come";
  EXPECT_TRUE(alarms[2].IsEnabled());
  EXPECT_TRUE(alarms[3].IsEnabled());
  EXPECT_TRUE(alarms[4].IsEnabled());
  EXPECT_FALSE(SwitchOffPassedDates(alarms, today)) << "nothing more to switch off";

  // What rang switches off its record alone; a weekly alarm that rang with it stays on.
  EXPECT_TRUE(SwitchOffDone(alarms, {Dated(7, 0, 2027, 1, 12), kWeekly}));
  EXPECT_FALSE(alarms[1].IsEnabled());
  // This one has the same 7:00 as the record that rang but is dated a day later, so matching by
  // time alone would wrongly switch it off.
  EXPECT_TRUE(alarms[2].IsEnabled());
  EXPECT_TRUE(alarms[3].IsEnabled());
  EXPECT_FALSE(SwitchOffDone(alarms, {Dated(7, 0, 2027, 1, 12)}));
}

// Both ends of the range count: today itself is accepted, and so is today + 366, which is
// 2028-01-13. One day further, or one day before today, gives no pause.
TEST(HolidayPause, AStoredEndIsReadOnlyWithinAYear) {
  const std::int64_t today = DaysFromCivil(2027, 1, 12);
  struct Case {
    const wchar_t* stored;
    std::optional<std::int64_t> pause;
  };
  const Case cases[] = {
      {L"2027-01-13", today + 1},
      {L"2027-01-12", today},  // its date has come; its first alarm may not have
      {L"2027-01-11", std::nullopt},
      {L"2028-01-13", today + 366},
      {L"2028-01-14", std::nullopt},
      {L"", std::nullopt},
      {L"13.01.2027", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.pause, PauseFromStored(c.stored, today)) << testing::PrintToString(std::wstring(c.stored));
}

TEST(AlarmDates, DueOnItsDateOnly) {
  const AlarmEntry dated = Dated(7, 30, 2027, 1, 12);  // a Tuesday
  // SYSTEMTIME puts the day of the week before the day of the month, so 2 is Tuesday and 12 is the
  // date.
  SYSTEMTIME t{2027, 1, 2, 12, 7, 30, 0, 0};
  EXPECT_TRUE(dated.IsDue(t));
  // 19 January is a Tuesday too, so wDayOfWeek stays correct and the date alone makes the
  // difference.
  t.wDay = 19;  // the Tuesday after
  EXPECT_FALSE(dated.IsDue(t));
  t.wDay = 12;
  t.wMinute = 31;
  EXPECT_FALSE(dated.IsDue(t));
}

}  // namespace
