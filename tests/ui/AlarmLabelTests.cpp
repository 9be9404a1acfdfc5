/*
 * Checks the text AlarmLabel makes of an alarm's time, weekday mask, date and enabled state. A
 * table covers the weekday forms, and separate tests cover dated alarms and replaced day names.
 * Most labels get their day names as an argument; the last test installs a process-wide table
 * instead, and has to build its labels before destroying it.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "alarm/AlarmEntry.h"
#include "alarm/DayNames.h"
#include "support/EnglishDayNames.h"
#include "ui/AlarmLabel.h"

namespace {

// Day n is bit n of a weekday mask, counted from Sunday: 0x3e sets bits 1 to 5, Monday to Friday.
constexpr int kSunday = 0;
constexpr int kMonday = 1;
constexpr int kSaturday = 6;

// GoogleTest finds PrintTo by the argument's type and so names a failing case by `what` instead of
// dumping its bytes.
struct LabelCase {
  const char* what;
  int hour;
  int minute;
  std::uint8_t days;
  bool enabled;
  int firstDayOfWeek;
  const wchar_t* expected;
  friend void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.what; }
};

// Only Monday to Friday and the whole week shorten to a range; 0x2a (bits 1, 3 and 5) lists Mon
// Wed Fri, and even the six days of 0x7e are listed singly. The first day of the week moves just
// the ends of the whole-week range.
const LabelCase kLabelCases[] = {
    {"weekdays as a range", 7, 5, 0x3e, true, kSunday, L"7:05 Mon-Fri"},
    {"disabled alarm is marked", 7, 5, 0x3e, false, kSunday, L"(X) 7:05 Mon-Fri"},
    {"weekday range ignores the first day", 7, 5, 0x3e, true, kMonday, L"7:05 Mon-Fri"},
    {"single days listed one by one", 6, 30, 0x2a, true, kSunday, L"6:30 Mon Wed Fri"},
    {"Sunday alone", 10, 0, 0x01, true, kSunday, L"10:00 Sun"},
    {"both weekend days", 9, 5, 0x41, true, kSunday, L"9:05 Sun Sat"},
    {"Monday to Saturday is no range", 5, 45, 0x7e, true, kSunday, L"5:45 Mon Tue Wed Thu Fri Sat"},
    {"Sunday to Friday is no range", 5, 45, 0x3f, true, kSunday, L"5:45 Sun Mon Tue Wed Thu Fri"},
    {"whole week starting Sunday", 6, 0, 0x7f, true, kSunday, L"6:00 Sun-Sat"},
    {"whole week starting Monday", 6, 0, 0x7f, true, kMonday, L"6:00 Mon-Sun"},
    {"whole week starting Saturday", 6, 0, 0x7f, true, kSaturday, L"6:00 Sat-Fri"},
    {"whole week disabled", 6, 0, 0x7f, false, kMonday, L"(X) 6:00 Mon-Sun"},
    {"no days, no trailing space", 8, 0, 0x00, true, kSunday, L"8:00"},
    {"no days, disabled", 8, 0, 0x00, false, kSunday, L"(X) 8:00"},
    {"midnight, hour unpadded", 0, 0, 0x04, true, kSunday, L"0:00 Tue"},
    {"late evening", 23, 59, 0x40, true, kSunday, L"23:59 Sat"},
};

class AlarmLabelTable : public ::testing::TestWithParam<LabelCase> {};

TEST_P(AlarmLabelTable, MatchesExpectedText) {
  const LabelCase& c = GetParam();
  const AlarmEntry entry(c.hour, c.minute, c.days, c.enabled);
  EXPECT_EQ(std::wstring(c.expected), AlarmLabel(entry, EnglishDayNames(c.firstDayOfWeek))) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Labels, AlarmLabelTable, ::testing::ValuesIn(kLabelCases));

TEST(AlarmLabel, AnAlarmOnADateNamesTheDate) {
  const DayNames names = EnglishDayNames(kMonday);
  AlarmEntry dated(7, 30, 0, true);
  // The date is a count of days from 1970-01-01.
  dated.m_date = 20830;  // 2027-01-12, a Tuesday
  EXPECT_EQ(L"7:30 Tue 12 Jan", AlarmLabel(dated, names));
  // The enabled flag shares m_days with the weekdays, so zero switches the alarm off too, while
  // the date stays.
  dated.m_days = 0;
  EXPECT_EQ(L"(X) 7:30 Tue 12 Jan", AlarmLabel(dated, names));
  // Weekdays win over a stray date.
  dated.m_days = 0x3e | kAlarmEnabledBit;
  EXPECT_EQ(L"7:30 Mon-Fri", AlarmLabel(dated, names));
}

TEST(AlarmLabel, UsesTheLocaleAbbreviations) {
  DayNames names = EnglishDayNames(kMonday);
  // The names are indexed from Sunday even though this week starts on Monday.
  names.m_shortNames = {L"So", L"Mo", L"Di", L"Mi", L"Do", L"Fr", L"Sa"};
  EXPECT_EQ(L"7:30 Mo-Fr", AlarmLabel(AlarmEntry(7, 30, 0x3e, true), names));
  EXPECT_EQ(L"7:30 Mo-So", AlarmLabel(AlarmEntry(7, 30, 0x7f, true), names));
  // 0x09 is bits 0 and 3; single days keep the mask's order, so Sunday comes first despite the
  // Monday start.
  EXPECT_EQ(L"7:30 So Mi", AlarmLabel(AlarmEntry(7, 30, 0x09, true), names));
}

// The one-argument form reads the process-wide table.
TEST(AlarmLabel, DefaultFormUsesTheProcessWideNames) {
  // A Saturday start and an invented name for day 3 make both labels show which table was read.
  DayNames names = EnglishDayNames(kSaturday);
  names.m_shortNames[3] = L"Woden";
  DayNames::InstallForTesting(names);
  const std::wstring whole = AlarmLabel(AlarmEntry(7, 0, 0x7f, true));
  const std::wstring wednesday = AlarmLabel(AlarmEntry(7, 0, 0x08, true));
  DayNames::Destroy();
  EXPECT_EQ(L"7:00 Sat-Fri", whole);
  EXPECT_EQ(L"7:00 Woden", wednesday);
}

}  // namespace
