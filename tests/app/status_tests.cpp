// The tray's words, on plain schedule data and the alarm clock's next occurrences.
#include <gtest/gtest.h>

#include "app/StatusText.h"
#include "support/EnglishDayNames.h"

namespace {

enum Day { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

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

AlarmStatus Loaded(WeekSchedule& schedule, const std::vector<AlarmEntry>& alarms) {
  const auto facts = schedule.Build(alarms);
  AlarmStatus status;
  status.haveAlarms = facts.haveAlarms;
  status.haveEnabledAlarms = facts.haveEnabledAlarms;
  return status;
}

AlarmEntry Snooze(int hour, int minute) { return AlarmEntry(hour, minute, 0x7f, false); }

constexpr std::uint8_t kMonday = 0x02;
constexpr std::uint8_t kWeekdays = 0x3e;

struct TextCase {
  const char* name;
  std::vector<AlarmEntry> alarms;
  bool alarmEnabled;
  bool snoozing;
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
  status.snoozeAlarm = c.snooze;
  // The minute check has looked at now.
  static const FixedZone utc;
  AlarmClock clock(utc);
  const UtcMs now = FromLocal(utc, c.now);
  clock.TakeDueAlarm(schedule, {}, true, now);
  NextRingings next{clock.NextAlarm(schedule, now), clock.NextSnooze({c.snoozing, c.snooze}, now)};
  EXPECT_EQ(c.expected, StatusText(status, next, c.now, EnglishDayNames()));
}

const AlarmEntry kNoSnooze(0, 0, 0, true);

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
    WeekSchedule schedule;
    AlarmStatus status = Loaded(schedule, row.alarms);
    status.alarmEnabled = row.enabled;
    // The icon asks the same search as the tooltip.
    static const FixedZone utc;
    const AlarmClock clock(utc);
    const NextRingings next{clock.NextAlarm(schedule, FromLocal(utc, At(Mon, 6, 0))), std::nullopt};
    EXPECT_EQ(row.icon, TrayIconFor(status, next));
  }
}

}  // namespace
