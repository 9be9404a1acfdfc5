// The alarm clock driven over simulated weeks: every minute checked while the computer is awake,
// none while it sleeps, and the clock set by hand, in a zone with daylight saving time.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alarm/AlarmClock.h"
#include "alarm/WeekSchedule.h"
#include "alarm/ZoneRule.h"

namespace {

const EuZone kCentralEurope(60);  // spring gap 2:00-3:00, autumn repeat 2:00-3:00
const EuZone kBritain(0);         // spring gap 1:00-2:00, autumn repeat 1:00-2:00

constexpr std::uint8_t kSun = 0x01, kMon = 0x02, kWeekdays = 0x3e, kEveryDay = 0x7f;

// A week starting on a Sunday; days count on from it (8 is the Monday a week later).
struct Week {
  int year, month, day;
};
constexpr Week kDecember{2026, 12, 13};
constexpr Week kSpringChange{2027, 3, 28};  // the Sunday the clocks go forward
constexpr Week kAutumnChange{2027, 10, 31};  // the Sunday the clocks go back

struct Step {
  enum Kind { kAwakeUntil, kSleepUntil, kSetClock, kSwitchOff, kSwitchOn, kSnoozeUntil } kind;
  int day = 0, hour = 0, minute = 0;
};
Step AwakeUntil(int day, int hour, int minute) { return {Step::kAwakeUntil, day, hour, minute}; }
Step SleepUntil(int day, int hour, int minute) { return {Step::kSleepUntil, day, hour, minute}; }
Step SetClock(int day, int hour, int minute) { return {Step::kSetClock, day, hour, minute}; }
Step SwitchOff() { return {Step::kSwitchOff}; }
Step SwitchOn() { return {Step::kSwitchOn}; }
Step SnoozeUntil(int hour, int minute) { return {Step::kSnoozeUntil, 0, hour, minute}; }

struct WeekCase {
  const char* name;
  const ZoneRule* zone;
  Week week;
  std::vector<AlarmEntry> alarms;
  Step start;  // the program starts here (its day, hour and minute; seconds below)
  int startSecond;
  std::vector<Step> steps;
  std::vector<std::string> rang;    // local day and time of each check that rang
  std::vector<std::string> missed;  // the alarm time each missed-balloon names
  bool snoozeDropped;
};

// Runs a case: a minute check at the first millisecond of every local minute while awake.
class Simulation {
 public:
  explicit Simulation(const WeekCase& c) : m_case(c), m_zone(*c.zone), m_clock(*c.zone) {
    m_schedule.Build(c.alarms);
    m_now = Instant(c.start) + c.startSecond * kMsPerSecond;
    Check();
  }

  void Run() {
    for (const Step& step : m_case.steps) {
      switch (step.kind) {
        case Step::kAwakeUntil: {
          const UtcMs end = Instant(step);
          for (;;) {
            const UtcMs next = m_now + (kMsPerMinute - MsIntoLocalMinute(m_zone, m_now));
            if (next > end) break;
            m_now = next;
            Check();
          }
          m_now = end;
          break;
        }
        case Step::kSleepUntil:  // the resume checks at once
        case Step::kSetClock:    // so does a clock change
          m_now = Instant(step);
          Check();
          break;
        case Step::kSwitchOff:
          m_enabled = false;
          break;
        case Step::kSwitchOn:
          m_enabled = true;
          break;
        case Step::kSnoozeUntil:
          m_snooze = SnoozeState{true, AlarmEntry(step.hour, step.minute, kEveryDay, false)};
          break;
      }
    }
  }

  std::vector<std::string> m_rang, m_missed;
  bool m_snoozeDropped = false;

 private:
  UtcMs Instant(const Step& at) const {
    const std::int64_t day = DaysFromCivil(m_case.week.year, m_case.week.month, m_case.week.day) + at.day;
    return FromLocal(m_zone, day * kMsPerDay + at.hour * kMsPerHour + at.minute * kMsPerMinute);
  }

  std::string Local(UtcMs instant) const {
    const std::int64_t wall = ToWallMs(m_zone, instant);
    const std::int64_t weekStart = DaysFromCivil(m_case.week.year, m_case.week.month, m_case.week.day);
    const SYSTEMTIME t = FromWallMs(wall);
    char text[32];
    std::snprintf(text, sizeof text, "d%d %02d:%02d", static_cast<int>(wall / kMsPerDay - weekStart), t.wHour,
                  t.wMinute);
    return text;
  }

  void Check() {
    const DueCheck due = m_clock.TakeDueAlarm(m_schedule, m_snooze, m_enabled, m_now);
    if (due.ring) {
      m_rang.push_back(Local(m_now));
      m_snooze.snoozing = false;  // a ringing consumes the snooze
    }
    if (due.missed) {
      char text[16];
      std::snprintf(text, sizeof text, "%d:%02d", due.missed->alarm.Hour(), due.missed->alarm.Minute());
      m_missed.push_back(text);
    }
    if (due.dropSnooze) {
      m_snooze.snoozing = false;
      m_snoozeDropped = true;
    }
  }

  const WeekCase& m_case;
  const ZoneRule& m_zone;
  WeekSchedule m_schedule;
  AlarmClock m_clock;
  SnoozeState m_snooze;
  bool m_enabled = true;
  UtcMs m_now = 0;
};

class SimulatedWeeks : public testing::TestWithParam<WeekCase> {};

TEST_P(SimulatedWeeks, EachOccurrenceRingsOnceOnItsMinute) {
  const WeekCase& c = GetParam();
  Simulation simulation(c);
  simulation.Run();
  EXPECT_EQ(c.rang, simulation.m_rang);
  EXPECT_EQ(c.missed, simulation.m_missed);
  EXPECT_EQ(c.snoozeDropped, simulation.m_snoozeDropped);
}

AlarmEntry On(int hour, int minute, std::uint8_t days) { return AlarmEntry(hour, minute, days, true); }

AlarmEntry Corrupt() {
  AlarmEntry entry;
  entry.m_time = 0xffff & 0x7ff;  // as decoded from the time word 0xFFFF: 31:63
  entry.m_days = 0xff;
  return entry;
}

using S = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Table, SimulatedWeeks,
    testing::Values(
        WeekCase{"first_alarm_a_week_later_after_the_last_was_switched_off",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), On(22, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 21, 0), SwitchOff(), AwakeUntil(1, 23, 0), SwitchOn(), AwakeUntil(8, 23, 59)},
                 S{"d1 07:00", "d8 07:00", "d8 22:00"}, S{}, false},
        WeekCase{"first_alarm_a_week_later_after_the_last_was_slept_through",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), On(22, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 21, 50), SleepUntil(2, 6, 0), AwakeUntil(8, 23, 59)},
                 S{"d1 07:00", "d8 07:00", "d8 22:00"}, S{"22:00"}, false},
        WeekCase{"days_last_alarm_missed_then_the_next_week",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), On(12, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 11, 50), SleepUntil(1, 13, 0), AwakeUntil(8, 23, 59)},
                 S{"d1 07:00", "d8 07:00", "d8 12:00"}, S{"12:00"}, false},
        WeekCase{"corrupt_record_beside_a_real_one",
                 &kCentralEurope, kDecember, {Corrupt(), On(7, 0, kMon)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(15, 23, 59)}, S{"d1 07:00", "d8 07:00", "d15 07:00"}, S{}, false},
        WeekCase{"asleep_650_to_705_rings_late",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 6, 50), SleepUntil(1, 7, 5), AwakeUntil(2, 8, 0)},
                 S{"d1 07:05", "d2 07:00"}, S{}, false},
        WeekCase{"asleep_650_to_730_missed_with_balloon",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 6, 50), SleepUntil(1, 7, 30), AwakeUntil(2, 8, 0)},
                 S{"d2 07:00"}, S{"7:00"}, false},
        WeekCase{"ten_minutes_late_still_rings",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 6, 50), SleepUntil(1, 7, 10), SleepUntil(1, 7, 11)},
                 S{"d1 07:10"}, S{}, false},
        WeekCase{"snooze_missed_is_dropped_not_rung_a_day_later",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 7, 5), SnoozeUntil(7, 12), AwakeUntil(1, 7, 6), SleepUntil(1, 7, 40),
                  AwakeUntil(3, 8, 0)},
                 S{"d1 07:00"}, S{}, true},
        WeekCase{"snooze_rings_on_its_minute_after_midnight",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 23, 50}, 0,
                 {SnoozeUntil(0, 5), AwakeUntil(3, 0, 0)}, S{"d2 00:05"}, S{}, false},
        WeekCase{"alarm_off_across_an_occurrence_skips_it_silently",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {SwitchOff(), AwakeUntil(1, 8, 0), SwitchOn(), AwakeUntil(2, 8, 0)}, S{"d2 07:00"}, S{}, false},
        WeekCase{"snooze_passed_while_off_is_dropped",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 7, 30}, 0,
                 {SnoozeUntil(7, 37), SwitchOff(), AwakeUntil(1, 8, 0), SwitchOn(), AwakeUntil(2, 8, 0)},
                 S{}, S{}, true},
        WeekCase{"spring_gap_one_alarm_rings_at_the_gaps_end",
                 &kCentralEurope, kSpringChange, {On(2, 30, kEveryDay)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(1, 23, 59)}, S{"d0 03:00", "d1 02:30"}, S{}, false},
        WeekCase{"spring_gap_two_alarms",
                 &kCentralEurope, kSpringChange, {On(2, 30, kSun), On(6, 0, kSun)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(0, 23, 59)}, S{"d0 03:00", "d0 06:00"}, S{}, false},
        WeekCase{"spring_gap_alarm_and_one_at_the_gaps_end_ring_once",
                 &kCentralEurope, kSpringChange, {On(2, 30, kSun), On(3, 0, kSun)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(0, 23, 59)}, S{"d0 03:00"}, S{}, false},
        WeekCase{"autumn_repeat_one_alarm_rings_once",
                 &kCentralEurope, kAutumnChange, {On(2, 30, kEveryDay)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(1, 23, 59)}, S{"d0 02:30", "d1 02:30"}, S{}, false},
        WeekCase{"autumn_repeat_two_alarms_ring_once_each",
                 &kCentralEurope, kAutumnChange, {On(2, 30, kSun), On(2, 45, kSun)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(0, 23, 59)}, S{"d0 02:30", "d0 02:45"}, S{}, false},
        WeekCase{"autumn_repeat_half_past_one_in_britain",
                 &kBritain, kAutumnChange, {On(1, 30, kSun)}, {Step::kAwakeUntil, 0, 0, 0}, 0,
                 {AwakeUntil(0, 23, 59)}, S{"d0 01:30"}, S{}, false},
        WeekCase{"clock_set_forward_three_hours_misses_not_bursts",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), On(8, 0, kMon), On(10, 0, kMon)},
                 {Step::kAwakeUntil, 1, 6, 0}, 0, {AwakeUntil(1, 6, 30), SetClock(1, 9, 30), AwakeUntil(1, 12, 0)},
                 S{"d1 10:00"}, S{"8:00"}, false},
        WeekCase{"clock_set_forward_a_few_minutes_rings_late",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 6, 55), SetClock(1, 7, 5), AwakeUntil(1, 12, 0)}, S{"d1 07:05"}, S{}, false},
        WeekCase{"clock_set_back_an_hour_never_rings_twice",
                 &kCentralEurope, kDecember, {On(7, 0, kMon), On(7, 45, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 7, 30), SetClock(1, 6, 30), AwakeUntil(1, 9, 0)}, S{"d1 07:00", "d1 07:45"}, S{},
                 false},
        WeekCase{"clock_a_day_ahead_then_put_right_silences_nothing",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 6, 30), SetClock(2, 6, 30), AwakeUntil(2, 6, 40), SetClock(1, 6, 40),
                  AwakeUntil(2, 8, 0)},
                 S{"d1 07:00", "d2 07:00"}, S{"7:00"}, false},
        WeekCase{"two_alarms_in_one_minute_ring_once",
                 &kCentralEurope, kDecember, {On(7, 0, kWeekdays), On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 6, 0}, 0,
                 {AwakeUntil(1, 8, 0)}, S{"d1 07:00"}, S{}, false},
        WeekCase{"start_within_the_alarms_minute_rings_it",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 7, 0}, 42,
                 {AwakeUntil(1, 8, 0)}, S{"d1 07:00"}, S{}, false},
        WeekCase{"start_after_the_alarms_minute_does_not",
                 &kCentralEurope, kDecember, {On(7, 0, kMon)}, {Step::kAwakeUntil, 1, 7, 1}, 0,
                 {AwakeUntil(1, 8, 0)}, S{}, S{}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZoneRule, EuropeanChangesAndTheirReadings) {
  // 2027-03-28 1:00 UTC and 2027-10-31 1:00 UTC.
  const UtcMs spring = DaysFromCivil(2027, 3, 28) * kMsPerDay + kMsPerHour;
  const UtcMs autumn = DaysFromCivil(2027, 10, 31) * kMsPerDay + kMsPerHour;
  EXPECT_EQ(60, kCentralEurope.OffsetMinutesAt(spring - 1));
  EXPECT_EQ(120, kCentralEurope.OffsetMinutesAt(spring));
  EXPECT_EQ(120, kCentralEurope.OffsetMinutesAt(autumn - 1));
  EXPECT_EQ(60, kCentralEurope.OffsetMinutesAt(autumn));

  const std::int64_t springDay = DaysFromCivil(2027, 3, 28) * kMsPerDay;
  const std::int64_t autumnDay = DaysFromCivil(2027, 10, 31) * kMsPerDay;
  struct Row {
    const char* what;
    std::int64_t wall;
    UtcMs expected;
  };
  const Row rows[] = {
      {"before the gap", springDay + kMsPerHour + 59 * kMsPerMinute, springDay + 59 * kMsPerMinute},
      {"in the gap: its end", springDay + 2 * kMsPerHour + 30 * kMsPerMinute, spring},
      {"the gap's end", springDay + 3 * kMsPerHour, spring},
      {"repeated: the first instant", autumnDay + 2 * kMsPerHour + 30 * kMsPerMinute, autumn - 30 * kMsPerMinute},
      {"after the repeat", autumnDay + 3 * kMsPerHour, autumn + kMsPerHour},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.expected, FromLocal(kCentralEurope, row.wall));
  }
}

TEST(ZoneRule, CivilReadingsRoundTrip) {
  const SYSTEMTIME t = FromWallMs(DaysFromCivil(2026, 12, 15) * kMsPerDay + 7 * kMsPerHour + 5 * kMsPerMinute + 9);
  EXPECT_EQ(2026, t.wYear);
  EXPECT_EQ(12, t.wMonth);
  EXPECT_EQ(15, t.wDay);
  EXPECT_EQ(2, t.wDayOfWeek);  // a Tuesday
  EXPECT_EQ(7, t.wHour);
  EXPECT_EQ(5, t.wMinute);
  EXPECT_EQ(9, t.wMilliseconds);
  EXPECT_EQ(DaysFromCivil(2026, 12, 15) * kMsPerDay + 7 * kMsPerHour + 5 * kMsPerMinute + 9, WallMs(t));
  // Before 1970 and across a leap day.
  EXPECT_EQ(-1, DaysFromCivil(1969, 12, 31));
  EXPECT_EQ(DaysFromCivil(2028, 3, 1) - 2, DaysFromCivil(2028, 2, 28));
}

TEST(AlarmClock, NextOccurrenceFollowsTheChecks) {
  WeekSchedule schedule;
  schedule.Build({On(7, 0, kMon), On(12, 0, kMon), Corrupt()});
  AlarmClock clock(kCentralEurope);
  const std::int64_t monday = (DaysFromCivil(2026, 12, 14)) * kMsPerDay;
  const auto at = [&](int hour, int minute) { return FromLocal(kCentralEurope, monday + hour * kMsPerHour + minute * kMsPerMinute); };

  // Before the first check the interval starts at the current minute: 7:00 is still ahead at 7:00:30.
  auto next = clock.NextAlarm(schedule, at(7, 0) + 30 * kMsPerSecond);
  ASSERT_TRUE(next);
  EXPECT_EQ(at(7, 0), next->at);
  clock.TakeDueAlarm(schedule, {}, true, at(7, 0) + 30 * kMsPerSecond);
  next = clock.NextAlarm(schedule, at(7, 1));
  ASSERT_TRUE(next);
  EXPECT_EQ(at(12, 0), next->at);
  EXPECT_EQ(12, next->named.wHour);
  clock.TakeDueAlarm(schedule, {}, true, at(12, 0));
  next = clock.NextAlarm(schedule, at(12, 1));
  ASSERT_TRUE(next);
  EXPECT_EQ(at(7, 0) + 7 * kMsPerDay, next->at) << "the same Monday a week on";

  // A snooze is the first instant of its minute after the last check, and the earlier one rings first.
  const SnoozeState snooze{true, SnoozeAlarmFrom(FromWallMs(monday + 23 * kMsPerHour + 55 * kMsPerMinute), 10)};
  clock.TakeDueAlarm(schedule, {}, true, at(23, 55));
  const auto snoozeNext = clock.NextSnooze(snooze, at(23, 55));
  ASSERT_TRUE(snoozeNext);
  EXPECT_EQ(at(0, 5) + kMsPerDay, snoozeNext->at);
  EXPECT_EQ(at(0, 5) + kMsPerDay, clock.NextRinging(schedule, snooze, at(23, 55)));
  EXPECT_FALSE(clock.NextSnooze(SnoozeState{}, at(23, 55)));

  WeekSchedule empty;
  EXPECT_FALSE(clock.NextAlarm(empty, at(23, 55)));
  EXPECT_FALSE(clock.NextRinging(empty, SnoozeState{}, at(23, 55)));
}

TEST(SnoozeArithmetic, OneCarryAndMidnightWrap) {
  struct Row {
    int hour, minute;
    unsigned length;
    int expectHour, expectMinute;
  };
  const Row rows[] = {{7, 58, 7, 8, 5}, {23, 55, 10, 0, 5}, {7, 30, 60, 8, 30}, {7, 0, 1, 7, 1}, {23, 0, 59, 23, 59}};
  for (const Row& row : rows) {
    SYSTEMTIME now{};
    now.wHour = static_cast<WORD>(row.hour);
    now.wMinute = static_cast<WORD>(row.minute);
    const AlarmEntry snooze = SnoozeAlarmFrom(now, row.length);
    EXPECT_EQ(row.expectHour, snooze.Hour()) << row.hour << ":" << row.minute << " + " << row.length;
    EXPECT_EQ(row.expectMinute, snooze.Minute()) << row.hour << ":" << row.minute << " + " << row.length;
    EXPECT_EQ(0x7f, snooze.m_days);
  }
}

}  // namespace
