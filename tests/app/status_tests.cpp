// The tray's words, on plain schedule data and the alarm clock's next occurrences.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Preflight.h"
#include "app/StatusText.h"
#include "support/EnglishDayNames.h"

namespace {

// Builds alarm lists and clock readings by hand and compares the tray's tooltip, icon,
// missed-alarm balloon and skip menu text with exact expected results. The tooltip and icon tests
// load a WeekSchedule, ask an AlarmClock for the next occurrences, gather these in a NextRingings
// and pass it on with an AlarmStatus. Balloon and menu tests go round the clock and make their
// occurrences directly. The day numbers tie the helpers together: Sunday as 0 matches SYSTEMTIME's
// wDayOfWeek, the bit positions in an alarm's day mask and the indexes into the day names, so the
// order of the enumerators must stay.
enum Day { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

// Maps a day of 0 to 6 onto 13 to 19 December 2026, so the date and wDayOfWeek agree: At(Tue, 7,
// 0) is 15 December with weekday 2. Seconds and milliseconds stay zero, which puts the reading
// exactly on the minute.
SYSTEMTIME At(int day, int hour, int minute) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 13 + day;  // 2026-12-13 is a Sunday
  t.wDayOfWeek = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  return t;
}

struct Scenario {
  std::vector<AlarmEntry> alarms;
  AlarmStatus status;
};

// Fills the caller's schedule and returns the status that belongs to it, so the two must be used
// together. Only the two facts about stored alarms are set from the list; whether alarms are
// switched on and whether a snooze is pending is left to the caller.
AlarmStatus Loaded(WeekSchedule& schedule, const std::vector<AlarmEntry>& alarms) {
  const auto facts = schedule.Build(alarms);
  AlarmStatus status;
  status.haveAlarms = facts.haveAlarms;
  status.haveEnabledAlarms = facts.haveEnabledAlarms;
  return status;
}

// Only the hour and minute matter to SnoozeAt, which reads nothing else from the entry.
AlarmEntry Snooze(int hour, int minute) { return AlarmEntry(hour, minute, 0x7f, false); }

// A snooze pending until the next time the clock shows the entry's hour and minute.
SnoozeState SnoozeAt(bool snoozing, const AlarmEntry& time, UtcMs now) {
  // Returns before the entry is read, so rows without a snooze may pass any entry.
  if (!snoozing) return {};
  // The integer division drops the time of day, leaving midnight in UTC. The entry's hour and
  // minute are therefore counted as UTC.
  const std::int64_t today = now / kMsPerDay * kMsPerDay;
  UtcMs until = today + time.Hour() * kMsPerHour + time.Minute() * kMsPerMinute;
  // A time equal to now also moves on a day, so the snooze is strictly in the future. With now at
  // Sunday 23:55 and an entry of 0:05, the first result is Sunday 0:05 and the added day makes it
  // Monday 0:05.
  if (until <= now) until += kMsPerDay;
  return SnoozeState{until};
}

// Bit n of a day mask stands for day n of the enum, so Monday is 1 << 1.
constexpr std::uint8_t kMonday = 0x02;
// Bits 1 to 5, Monday to Friday; Sunday's bit 0 and Saturday's bit 6 are clear.
constexpr std::uint8_t kWeekdays = 0x3e;

struct TextCase {
  const char* name;
  std::vector<AlarmEntry> alarms;
  bool alarmEnabled;
  bool snoozing;
  // Read only when snoozing is true.
  AlarmEntry snooze;
  SYSTEMTIME now;
  const wchar_t* expected;
};

class StatusTextTable : public testing::TestWithParam<TextCase> {};

TEST_P(StatusTextTable, Text) {
  const TextCase& c = GetParam();
  WeekSchedule schedule;
  AlarmStatus status = Loaded(schedule, c.alarms);
  status.alarmEnabled = c.alarmEnabled;
  status.snoozing = c.snoozing;
  // The minute check has looked at now.
  static const FixedZone utc;
  AlarmClock clock(utc);
  const UtcMs now = FromLocal(utc, c.now);
  // Has to come before the searches below. The row whose alarm is at 7:00 with now at 7:00 expects
  // Monday of next week, since that minute has already been taken.
  clock.TakeDueAlarm(schedule, {}, true, now);
  // Without a snooze SnoozeAt gives a default SnoozeState, so both kinds of row go through the
  // same call.
  NextRingings next{clock.NextAlarm(schedule, now), clock.NextSnooze(SnoozeAt(c.snoozing, c.snooze, now), now),
                    std::nullopt};
  EXPECT_EQ(c.expected, StatusText(status, next, c.now, EnglishDayNames()));
}

const AlarmEntry kNoSnooze(0, 0, 0, true);

// The rows also fix which message wins: switched off beats an empty list, and an alarm without
// days beats a pending snooze. After that the earlier of alarm and snooze is named. An alarm later
// today shows only its time, while one a week ahead carries its day name even though the weekday
// is today's. The row names become part of the test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatusTextTable,
    testing::Values(
        TextCase{"disabled",
                 {AlarmEntry(7, 0, kMonday, true)},
                 false,
                 false,
                 kNoSnooze,
                 At(Mon, 6, 0),
                 L"Rousely\nAlarm disabled"},
        TextCase{"disabled_beats_empty", {}, false, true, Snooze(7, 15), At(Mon, 6, 0), L"Rousely\nAlarm disabled"},
        TextCase{"none_stored", {}, true, false, kNoSnooze, At(Mon, 6, 0), L"Rousely\nNo alarms have been scheduled"},
        TextCase{"all_disabled",
                 {AlarmEntry(7, 0, kMonday, false)},
                 true,
                 false,
                 kNoSnooze,
                 At(Mon, 6, 0),
                 L"Rousely\nAll alarms have been disabled"},
        TextCase{"no_days",
                 {AlarmEntry(7, 0, 0, true)},
                 true,
                 false,
                 kNoSnooze,
                 At(Mon, 6, 0),
                 L"Rousely\nNo alarms have any days selected!"},
        TextCase{"no_days_while_snoozing",
                 {AlarmEntry(7, 0, 0, true)},
                 true,
                 true,
                 Snooze(7, 15),
                 At(Mon, 6, 0),
                 L"Rousely\nNo alarms have any days selected!"},
        TextCase{"later_today",
                 {AlarmEntry(7, 0, kMonday, true)},
                 true,
                 false,
                 kNoSnooze,
                 At(Mon, 6, 0),
                 L"Rousely\nNext alarm set for 7:00"},
        TextCase{"wraps_to_today_next_week",
                 {AlarmEntry(7, 0, kMonday, true)},
                 true,
                 false,
                 kNoSnooze,
                 At(Mon, 8, 0),
                 L"Rousely\nNext alarm set for Monday, 7:00"},
        TextCase{"at_the_minute_is_not_later",
                 {AlarmEntry(7, 0, kMonday, true)},
                 true,
                 false,
                 kNoSnooze,
                 At(Mon, 7, 0),
                 L"Rousely\nNext alarm set for Monday, 7:00"},
        TextCase{"tomorrow",
                 {AlarmEntry(8, 5, kWeekdays, true)},
                 true,
                 false,
                 kNoSnooze,
                 At(Mon, 9, 0),
                 L"Rousely\nNext alarm set for Tuesday, 8:05"},
        TextCase{"friday_to_monday",
                 {AlarmEntry(8, 0, kWeekdays, true)},
                 true,
                 false,
                 kNoSnooze,
                 At(Fri, 9, 0),
                 L"Rousely\nNext alarm set for Monday, 8:00"},
        TextCase{"snooze_before_todays_next",
                 {AlarmEntry(7, 30, kMonday, true)},
                 true,
                 true,
                 Snooze(7, 15),
                 At(Mon, 7, 5),
                 L"Rousely\nSnoozing until 7:15"},
        TextCase{"todays_next_before_snooze",
                 {AlarmEntry(7, 10, kMonday, true)},
                 true,
                 true,
                 Snooze(7, 15),
                 At(Mon, 7, 5),
                 L"Rousely\nNext alarm set for 7:10"},
        TextCase{"snooze_when_next_is_another_day",
                 {AlarmEntry(7, 0, kWeekdays & ~kMonday, true)},
                 true,
                 true,
                 Snooze(7, 15),
                 At(Mon, 7, 5),
                 L"Rousely\nSnoozing until 7:15"},
        TextCase{"snooze_minutes_padded",
                 {AlarmEntry(9, 0, kMonday, true)},
                 true,
                 true,
                 Snooze(0, 5),
                 At(Sun, 23, 55),
                 L"Rousely\nSnoozing until 0:05"},
        TextCase{"corrupt_record_is_not_a_next_alarm",
                 {AlarmEntry(31, 63, kMonday, true)},
                 true,
                 false,
                 kNoSnooze,
                 At(Mon, 6, 0),
                 L"Rousely\nNo alarms have any days selected!"},
        TextCase{"snooze_after_midnight_behind_a_late_alarm",
                 {AlarmEntry(23, 58, kMonday, true)},
                 true,
                 true,
                 Snooze(0, 5),
                 At(Mon, 23, 55),
                 L"Rousely\nNext alarm set for 23:58"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrayIcon, GreenOnlyWhileSomethingWillRing) {
  struct Row {
    std::vector<AlarmEntry> alarms;
    bool enabled;
    unsigned icon;
  };
  const Row rows[] = {
      {{AlarmEntry(7, 0, kMonday, true)}, true, kGreenIcon},
      {{AlarmEntry(7, 0, kMonday, true)}, false, kRedIcon},
      {{AlarmEntry(7, 0, kMonday, false)}, true, kRedIcon},
      {{}, true, kRedIcon},
      {{AlarmEntry(7, 0, 0, true)}, true, kRedIcon},
      // Today's only alarm is over: found again at the same weekday next week.
      {{AlarmEntry(5, 0, kMonday, true)}, true, kGreenIcon},
      // A record that can never ring does not make the icon green.
      {{AlarmEntry(31, 63, kMonday, true)}, true, kRedIcon},
  };
  for (const Row& row : rows) {
    // A fresh schedule for each row keeps one row's alarms out of the next.
    WeekSchedule schedule;
    AlarmStatus status = Loaded(schedule, row.alarms);
    status.alarmEnabled = row.enabled;
    // The icon asks the same search as the tooltip.
    static const FixedZone utc;
    const AlarmClock clock(utc);
    // Now is Monday 6:00 for each row, so the 5:00 alarm has passed and the 7:00 one is still to
    // come.
    const NextRingings next{clock.NextAlarm(schedule, FromLocal(utc, At(Mon, 6, 0))), std::nullopt, std::nullopt};
    EXPECT_EQ(row.icon, TrayIconFor(status, next));
  }
}

}  // namespace

namespace {

// An occurrence of a Monday-based week in UTC, as the alarm clock names it.
Occurrence OccurrenceAt(int day, int hour, int minute) {
  static const FixedZone utc;
  Occurrence o;
  o.named = At(day, hour, minute);
  o.at = FromLocal(utc, o.named);
  // The mask holds just the occurrence's own day: Tuesday gives 1 << 2, or 0x04.
  o.alarm = AlarmEntry(hour, minute, static_cast<std::uint8_t>(1u << day), true);
  return o;
}

// Times are judged against Monday 9:00: those of that day stand alone, and Sunday's carry the
// short day name. Two alarms of the same minute fold into one time, which also brings back the
// singular wording.
TEST(MissedAlarmsBalloon, NamesEveryMissedAlarmOnce) {
  struct Row {
    const char* what;
    std::vector<Occurrence> missed;
    const wchar_t* expected;
  };
  const Row rows[] = {
      {"nothing", {}, L""},
      {"one, as before", {OccurrenceAt(Mon, 7, 0)}, L"Missed alarm at 7:00"},
      {"two", {OccurrenceAt(Mon, 7, 0), OccurrenceAt(Mon, 7, 30)}, L"Missed alarms at 7:00 and 7:30"},
      {"three",
       {OccurrenceAt(Mon, 7, 0), OccurrenceAt(Mon, 7, 30), OccurrenceAt(Mon, 8, 0)},
       L"Missed alarms at 7:00, 7:30 and 8:00"},
      {"two alarms of one minute", {OccurrenceAt(Mon, 7, 0), OccurrenceAt(Mon, 7, 0)}, L"Missed alarm at 7:00"},
      {"another day carries its name",
       {OccurrenceAt(Sun, 22, 0), OccurrenceAt(Mon, 7, 0)},
       L"Missed alarms at Sun 22:00 and 7:00"},
      {"one of another day", {OccurrenceAt(Sun, 22, 5)}, L"Missed alarm at Sun 22:05"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.expected, MissedAlarmsText(row.missed, At(Mon, 9, 0), EnglishDayNames()));
  }
}

TEST(MissedAlarmsBalloon, AWeekAsleepFitsTheBalloonAndCountsTheRest) {
  std::vector<Occurrence> missed;
  // Seven days of five hours with four alarms each give the 140 occurrences, added in time order.
  for (int day = Sun; day <= Sat; ++day)
    for (int hour = 5; hour < 10; ++hour)
      for (int minute : {0, 15, 30, 45}) missed.push_back(OccurrenceAt(day, hour, minute));
  const std::wstring text = MissedAlarmsText(missed, At(Sat, 23, 0), EnglishDayNames());
  EXPECT_LE(text.size(), kMaxBalloonCharacters);
  EXPECT_TRUE(text.starts_with(L"Missed alarms at Sun 5:00, Sun 5:15, ")) << text;
  // The times shown and the count of the rest make up all 140.
  const std::size_t shown = static_cast<std::size_t>(std::count(text.begin(), text.end(), L':'));
  // Each time shown holds one colon and the other words hold none, so the colons count the times.
  // Had 12 been shown, the text would have to end in 128 more.
  const std::wstring tail = L" and " + std::to_wstring(missed.size() - shown) + L" more";
  EXPECT_TRUE(text.ends_with(tail)) << text;

  // Day names as long as a locale may make them: still within the balloon, the pairs whole.
  DayNames names = EnglishDayNames();
  // The emoji takes two UTF-16 units, so a cut by length alone could fall between them.
  for (std::wstring& name : names.m_shortNames) name = std::wstring(300, L'x') + L"\xD83D\xDE00";
  const std::wstring cut = MissedAlarmsText(missed, At(Sat, 23, 0), names);
  EXPECT_LE(cut.size(), kMaxBalloonCharacters);
  EXPECT_FALSE(cut.empty());
  const wchar_t last = cut[cut.size() - 2];
  // 0xD800 to 0xDBFF are the high surrogates, which mean nothing without the low one that follows;
  // 0xD83D above is one of them.
  EXPECT_FALSE(last >= 0xd800 && last <= 0xdbff) << "a surrogate pair cut in half";
}

// The day is named in the menu whatever today is, as no current time is passed in. Without a
// target the brackets go too.
TEST(SkipNextAlarm, MenuTextNamesWhatTheCommandActsOn) {
  EXPECT_EQ(L"S&kip Next Alarm (Tue 7:00)", SkipMenuText(OccurrenceAt(Tue, 7, 0), EnglishDayNames()));
  EXPECT_EQ(L"S&kip Next Alarm (Sun 23:05)", SkipMenuText(OccurrenceAt(Sun, 23, 5), EnglishDayNames()));
  EXPECT_EQ(L"S&kip Next Alarm", SkipMenuText(std::nullopt, EnglishDayNames()));
}

TEST(SkipNextAlarm, TooltipNamesTheAlarmThatWillRingAndTheSkippedOneShortly) {
  WeekSchedule schedule;
  AlarmStatus status = Loaded(schedule, {AlarmEntry(7, 0, kWeekdays, true)});
  static const FixedZone utc;
  AlarmClock clock(utc);
  const UtcMs now = FromLocal(utc, At(Mon, 6, 0));
  clock.TakeDueAlarm(schedule, {}, true, now);
  // The target is Monday 7:00, and the dereference relies on there being one. The skip has to be
  // made before NextAlarm is asked, or Monday would still be the answer instead of Tuesday.
  clock.Skip(*clock.SkipTarget(schedule, now));
  const NextRingings next{clock.NextAlarm(schedule, now), std::nullopt, clock.SkippedOccurrenceOf(schedule)};
  EXPECT_EQ(L"Rousely\nNext alarm set for Tuesday, 7:00\nSkipped: Mon 7:00",
            StatusText(status, next, At(Mon, 6, 0), EnglishDayNames()));
  EXPECT_EQ(kGreenIcon, TrayIconFor(status, next));

  // Switched off, nothing rings: the skip is not worth a line.
  status.alarmEnabled = false;
  // The same next is passed again, skipped occurrence included, so only the switch in the status
  // removes the line.
  EXPECT_EQ(L"Rousely\nAlarm disabled", StatusText(status, next, At(Mon, 6, 0), EnglishDayNames()));

  // Long day names: the line naming what rings stays whole, the whole within the shell's limit.
  status.alarmEnabled = true;
  DayNames names = EnglishDayNames();
  names.m_fullNames[Tue] = std::wstring(80, L'T');
  // In full the text would be 208 characters. Everything up to and including the word Skipped and
  // its space takes 123, so the cut has to fall in the skipped alarm's name.
  names.m_shortNames[Mon] = std::wstring(80, L'M');
  const std::wstring text = StatusText(status, next, At(Mon, 6, 0), names);
  EXPECT_LE(text.size(), kMaxTipCharacters);
  EXPECT_TRUE(text.starts_with(L"Rousely\nNext alarm set for " + names.m_fullNames[Tue] + L", 7:00\nSkipped: "))
      << text.size();
}

TEST(SnoozeText, NamesTheLocalTimeOfTheInstant) {
  // Pressed at 2:30 in the autumn's repeated hour (its second pass), seven minutes on: 2:37 of
  // the second pass, not of the first.
  const EuZone zone(60);
  WeekSchedule schedule;
  AlarmStatus status = Loaded(schedule, {AlarmEntry(7, 0, 0x02, true)});
  status.snoozing = true;
  // 1:30 UTC, half an hour after summer time ends at 1:00 UTC. The first 2:30 of that night was at
  // 0:30 UTC.
  const UtcMs secondPass = DaysFromCivil(2027, 10, 31) * kMsPerDay + kMsPerHour + 30 * kMsPerMinute;
  AlarmClock clock(zone);
  clock.TakeDueAlarm(schedule, {}, true, secondPass);
  const SnoozeState snooze{SnoozeUntil(secondPass, 7)};
  const NextRingings next{clock.NextAlarm(schedule, secondPass), clock.NextSnooze(snooze, secondPass), std::nullopt};
  // The instant is compared as well, because the text 2:37 would read the same in either pass.
  EXPECT_EQ(secondPass + 7 * kMsPerMinute, next.snooze->at);
  EXPECT_EQ(L"Rousely\nSnoozing until 2:37", StatusText(status, next, ToLocal(zone, secondPass), EnglishDayNames()));
}

}  // namespace
