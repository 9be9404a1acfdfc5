/*
 * Pins down a week of alarm lists, one per day with Sunday as index 0, through its public calls
 * alone. Build copies the enabled alarms into the days their masks name and sorts them by time;
 * after that, SkipPast and AdvanceDue rotate one day's list instead of removing entries, so the
 * front is the next alarm to ring. Most tests run a table of rows, starting from a new schedule
 * per row, and compare the resulting list or the seven list sizes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "AlarmTestSupport.h"
#include "alarm/WeekSchedule.h"

using namespace alarm_test;

namespace {

// Returning all seven sizes lets one comparison also catch an entry that landed on a day the test
// did not mean to touch.
std::array<std::size_t, 7> Sizes(const WeekSchedule& schedule) {
  std::array<std::size_t, 7> sizes{};
  for (int day = 0; day < 7; ++day) sizes[static_cast<std::size_t>(day)] = schedule.Size(day);
  return sizes;
}

// A schedule whose Monday list holds the given times, in that order.
WeekSchedule MondayList(const std::vector<std::string>& times) {
  // Build sorts by time, so the order given survives only when the times are passed in ascending
  // order, as the callers here do.
  std::vector<AlarmEntry> alarms;
  for (const std::string& t : times) alarms.push_back(Enabled(t, kMonday));
  WeekSchedule schedule;
  schedule.Build(alarms);
  return schedule;
}

// The two flags are independent of the lists: a disabled alarm still counts for haveAlarms, and an
// enabled alarm with no days sets haveEnabledAlarms although the sizes stay zero.
struct BuildRow {
  const char* what;
  std::vector<AlarmEntry> alarms;
  bool haveAlarms, haveEnabledAlarms;
  std::array<std::size_t, 7> sizes;  // Sunday first
};

TEST(WeekScheduleBuild, ReportsBothFactsAndFillsOnlyEnabledDays) {
  // Bit n of a mask stands for day n: 0x3e sets bits 1 to 5 and fills Monday to Friday, 0x41 sets
  // bits 0 and 6 for the weekend, and 0x7f sets all seven. Two identical alarms are both kept,
  // hence the sizes of 2.
  const BuildRow rows[] = {
      {"no alarms", {}, false, false, {0, 0, 0, 0, 0, 0, 0}},
      {"disabled alarm", {AlarmEntry(7, 0, kMonday, false)}, true, false, {0, 0, 0, 0, 0, 0, 0}},
      {"enabled alarm without days", {AlarmEntry(7, 0, 0x00, true)}, true, true, {0, 0, 0, 0, 0, 0, 0}},
      {"disabled and dayless",
       {AlarmEntry(7, 0, 0x7f, false), AlarmEntry(8, 0, 0, true)},
       true,
       true,
       {0, 0, 0, 0, 0, 0, 0}},
      {"Monday and Wednesday", {AlarmEntry(7, 0, kMonday | kWednesday, true)}, true, true, {0, 1, 0, 1, 0, 0, 0}},
      {"weekdays and a disabled weekend",
       {AlarmEntry(8, 0, 0x3e, true), AlarmEntry(10, 0, 0x41, false)},
       true,
       true,
       {0, 1, 1, 1, 1, 1, 0}},
      {"every day twice",
       {AlarmEntry(6, 0, 0x7f, true), AlarmEntry(6, 0, 0x7f, true)},
       true,
       true,
       {2, 2, 2, 2, 2, 2, 2}},
  };
  for (const BuildRow& row : rows) {
    SCOPED_TRACE(row.what);
    WeekSchedule schedule;
    const WeekSchedule::BuildFacts facts = schedule.Build(row.alarms);
    EXPECT_EQ(row.haveAlarms, facts.haveAlarms);
    EXPECT_EQ(row.haveEnabledAlarms, facts.haveEnabledAlarms);
    EXPECT_EQ(row.sizes, Sizes(schedule));
  }
}

TEST(WeekScheduleBuild, EachDayHoldsItsOwnCopy) {
  const AlarmEntry mondayWednesday(6, 30, kMonday | kWednesday, true);
  WeekSchedule schedule;
  schedule.Build({mondayWednesday});
  // The sizes are asserted, not just expected, because indexing an empty list below would be
  // undefined.
  ASSERT_EQ(1u, schedule.Size(Mon));
  ASSERT_EQ(1u, schedule.Size(Wed));
  EXPECT_EQ(mondayWednesday, schedule.Day(Mon)[0]);
  EXPECT_EQ(mondayWednesday, schedule.Day(Wed)[0]);
  // Equal values would also be seen if both days referred to one shared object; only the addresses
  // tell the two cases apart.
  EXPECT_NE(&schedule.Day(Mon)[0], &schedule.Day(Wed)[0]);
}

TEST(WeekScheduleBuild, EqualTimesKeepStoredOrder) {
  // The two 9:00 alarms differ only in their days, so nothing else could reveal that sorting had
  // swapped them.
  const AlarmEntry nineMonday(9, 0, kMonday, true);
  const AlarmEntry sevenWeekdays(7, 0, 0x3e, true);
  const AlarmEntry nineMondayTuesday(9, 0, kMonday | kTuesday, true);
  WeekSchedule schedule;
  schedule.Build({nineMonday, sevenWeekdays, nineMondayTuesday});
  EXPECT_EQ((WeekSchedule::DayList{sevenWeekdays, nineMonday, nineMondayTuesday}), schedule.Day(Mon));
  EXPECT_EQ((WeekSchedule::DayList{sevenWeekdays, nineMondayTuesday}), schedule.Day(Tue));
  EXPECT_EQ((WeekSchedule::DayList{sevenWeekdays}), schedule.Day(Fri));
}

TEST(WeekScheduleBuild, ReplacesWhatAnEarlierBuildLeft) {
  WeekSchedule schedule;
  schedule.Build({AlarmEntry(7, 0, 0x7f, true), AlarmEntry(9, 0, 0x7f, true)});
  // Rotates Monday to 9:00, 7:00 first, so the second Build has to replace a list that is no
  // longer in time order as well as empty the other six days.
  schedule.SkipPast(Mon, At(Mon, 8, 0));
  const WeekSchedule::BuildFacts facts = schedule.Build({AlarmEntry(6, 0, kMonday, true)});
  EXPECT_TRUE(facts.haveEnabledAlarms);
  EXPECT_EQ((std::array<std::size_t, 7>{0, 1, 0, 0, 0, 0, 0}), Sizes(schedule));
  EXPECT_EQ((std::vector<std::string>{"6:00"}), Times(schedule.Day(Mon)));
}

TEST(WeekScheduleBuild, ClearEmptiesEveryDay) {
  WeekSchedule schedule;
  schedule.Build({AlarmEntry(7, 0, 0x7f, true)});
  schedule.Clear();
  EXPECT_EQ((std::array<std::size_t, 7>{}), Sizes(schedule));
}

struct InsertRow {
  const char* what;
  // The test fills this list through InsertSorted itself, so it must already be in the order those
  // calls produce.
  std::vector<AlarmEntry> before;  // a sorted Monday list
  AlarmEntry inserted;
  std::vector<AlarmEntry> after;
};

// The walk passes entries of equal time and stops at the first strictly later one: 7:00 put into
// 7:00, 8:00 lands between them.
TEST(WeekScheduleInsertSorted, GoesBeforeTheFirstLaterEntry) {
  const AlarmEntry a7(7, 0, kMonday, true), b7(7, 0, 0x3e, true), c8(8, 0, kMonday, true), d12(12, 0, kMonday, true);
  const InsertRow rows[] = {
      {"into an empty list", {}, a7, {a7}},
      {"before a later entry", {c8}, a7, {a7, c8}},
      {"after an equal time", {a7, c8}, b7, {a7, b7, c8}},
      {"after two equal times", {a7, b7}, AlarmEntry(7, 0, 0x7f, true), {a7, b7, AlarmEntry(7, 0, 0x7f, true)}},
      {"at the back", {a7, b7}, d12, {a7, b7, d12}},
  };
  for (const InsertRow& row : rows) {
    SCOPED_TRACE(row.what);
    WeekSchedule schedule;
    for (const AlarmEntry& e : row.before) schedule.InsertSorted(Mon, e);
    // Checks the starting list first, so that a bad setup is not mistaken for a bad insertion.
    ASSERT_EQ(row.before, schedule.Day(Mon));
    schedule.InsertSorted(Mon, row.inserted);
    EXPECT_EQ(row.after, schedule.Day(Mon));
    // The day argument alone picks the list: an entry whose mask covers the whole week still adds
    // to Monday only.
    EXPECT_EQ((std::array<std::size_t, 7>{0, row.after.size(), 0, 0, 0, 0, 0}), Sizes(schedule));
  }
}

TEST(WeekScheduleInsertSorted, WalksARotatedListFromTheFront) {
  WeekSchedule schedule = MondayList({"7:00", "12:00"});
  schedule.SkipPast(Mon, At(Mon, 10, 0));
  ASSERT_EQ((std::vector<std::string>{"12:00", "7:00"}), Times(schedule.Day(Mon)));
  // In 12:00, 7:00 the first later entry is already the front, so 8:00 goes before it and the walk
  // never reaches 7:00.
  schedule.InsertSorted(Mon, Enabled("8:00", kMonday));
  EXPECT_EQ((std::vector<std::string>{"8:00", "12:00", "7:00"}), Times(schedule.Day(Mon)));
}

struct SkipRow {
  const char* what;
  std::vector<std::string> list;
  int hour, minute;
  std::vector<std::string> afterSkipPast;
};

TEST(WeekScheduleSkip, RotatesEntriesEarlierThanNowToTheBack) {
  // Entries move only while some entry is still later than now. At 9:00, the list 7:00, 9:00,
  // 12:00 becomes 9:00, 12:00, 7:00; at 12:00 sharp nothing is later, so the list keeps its order
  // although 7:00 and 9:00 have passed.
  const SkipRow rows[] = {
      {"at 10:00", {"7:00", "12:00"}, 10, 0, {"12:00", "7:00"}},
      {"at 13:00 the day is over", {"7:00", "12:00"}, 13, 0, {"7:00", "12:00"}},
      {"at exactly 12:00", {"7:00", "12:00"}, 12, 0, {"7:00", "12:00"}},
      {"at exactly 7:00, 7:00 due in front", {"7:00", "12:00"}, 7, 0, {"7:00", "12:00"}},
      {"before every alarm", {"7:00", "12:00"}, 6, 59, {"7:00", "12:00"}},
      {"one minute after 7:00", {"7:00", "12:00"}, 7, 1, {"12:00", "7:00"}},
      {"two past", {"7:00", "9:00", "12:00"}, 10, 0, {"12:00", "7:00", "9:00"}},
      {"one past, one due", {"7:00", "9:00", "12:00"}, 9, 0, {"9:00", "12:00", "7:00"}},
      {"last one due", {"7:00", "9:00", "12:00"}, 12, 0, {"7:00", "9:00", "12:00"}},
  };
  for (const SkipRow& row : rows) {
    SCOPED_TRACE(row.what);
    WeekSchedule past = MondayList(row.list);
    past.SkipPast(Mon, At(Mon, row.hour, row.minute));
    EXPECT_EQ(row.afterSkipPast, Times(past.Day(Mon)));
  }
}

TEST(WeekScheduleSkip, TouchesOnlyTheGivenDay) {
  WeekSchedule schedule;
  // All seven days start with the same two alarms, so a rotation applied to the wrong day would
  // show.
  schedule.Build({AlarmEntry(7, 0, 0x7f, true), AlarmEntry(12, 0, 0x7f, true)});
  schedule.SkipPast(Mon, At(Mon, 10, 0));
  const std::vector<std::string> skipped{"12:00", "7:00"}, untouched{"7:00", "12:00"};
  for (int day = 0; day < 7; ++day) {
    SCOPED_TRACE(day);
    EXPECT_EQ(day == Mon ? skipped : untouched, Times(schedule.Day(day)));
  }
}

struct AdvanceRow {
  const char* what;
  std::vector<AlarmEntry> list;  // stored order; all on Monday
  // Carries its own weekday, which can differ from the Monday list being advanced.
  SYSTEMTIME now;
  std::vector<AlarmEntry> after;
};

// Only an unbroken run of due entries at the front moves. When all are due, each moves once and
// the order comes out unchanged; rotating for as long as the front is due would never end there.
TEST(WeekScheduleAdvanceDue, MovesTheDueRunBehindTheRest) {
  const AlarmEntry a7(7, 0, kMonday, true), b7(7, 0, 0x3e, true), c8(8, 0, kMonday, true);
  // With 7:00, 8:00 at 8:00 the front is not due, so the due 8:00 behind it is not reached. On
  // Tuesday b7 is due by its mask, but it stands behind the Monday-only a7 and stays too.
  const AdvanceRow rows[] = {
      {"two due at 7:00", {a7, b7, c8}, At(Mon, 7, 0), {c8, a7, b7}},
      {"all due goes round once", {a7, b7}, At(Mon, 7, 0), {a7, b7}},
      {"front not due", {a7, b7, c8}, At(Mon, 7, 30), {a7, b7, c8}},
      {"a due entry behind the front stays", {a7, c8}, At(Mon, 8, 0), {a7, c8}},
      // Each entry's own days decide: on Tuesday the Monday-only front is not due.
      {"front's days do not include now", {a7, b7, c8}, At(Tue, 7, 0), {a7, b7, c8}},
  };
  for (const AdvanceRow& row : rows) {
    SCOPED_TRACE(row.what);
    WeekSchedule schedule;
    schedule.Build(row.list);
    schedule.AdvanceDue(Mon, row.now);
    EXPECT_EQ(row.after, schedule.Day(Mon));
  }
}

TEST(WeekSchedule, OneEntryListIsNeverRotated) {
  const AlarmEntry only(7, 0, kMonday, true);
  // Before, at and after the alarm's time, so the single entry is tried as upcoming, due and past.
  const SYSTEMTIME times[] = {At(Mon, 6, 0), At(Mon, 7, 0), At(Mon, 12, 0)};
  using Op = void (WeekSchedule::*)(int, const SYSTEMTIME&);
  // Both functions take a day and a time, so one member pointer type lets the same loop run
  // either.
  const std::pair<const char*, Op> ops[] = {
      {"SkipPast", &WeekSchedule::SkipPast},
      {"AdvanceDue", &WeekSchedule::AdvanceDue},
  };
  for (const auto& [name, op] : ops) {
    for (const SYSTEMTIME& now : times) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(now.wHour));
      // A new schedule for each pairing keeps one call's effect out of the next.
      WeekSchedule schedule;
      schedule.Build({only});
      (schedule.*op)(Mon, now);
      EXPECT_EQ((WeekSchedule::DayList{only}), schedule.Day(Mon));
    }
  }
}

TEST(WeekSchedule, DaysOutsideTheWeekAreEmptyAndIgnored) {
  WeekSchedule schedule;
  schedule.Build({AlarmEntry(7, 0, 0x7f, true), AlarmEntry(12, 0, 0x7f, true)});
  // -1 and 7 are the nearest values on either side of the valid range 0 to 6. Reads must give an
  // empty result and the three changing calls must do nothing.
  for (int day : {-1, 7, 100}) {
    SCOPED_TRACE(day);
    EXPECT_TRUE(schedule.Day(day).empty());
    EXPECT_EQ(0u, schedule.Size(day));
    EXPECT_FALSE(schedule.Front(day).has_value());
    schedule.InsertSorted(day, AlarmEntry(8, 0, 0x7f, true));
    schedule.SkipPast(day, At(Mon, 10, 0));
    schedule.AdvanceDue(day, At(Mon, 7, 0));
  }
  EXPECT_EQ((std::array<std::size_t, 7>{2, 2, 2, 2, 2, 2, 2}), Sizes(schedule));
  // A stray rotation would leave the sizes at 2, so the order of the last valid day is checked as
  // well.
  EXPECT_EQ((std::vector<std::string>{"7:00", "12:00"}), Times(schedule.Day(Sat)));
}

TEST(WeekSchedule, FrontIsTheNextAlarmOrNothing) {
  WeekSchedule schedule;
  schedule.Build({AlarmEntry(12, 0, kMonday, true), AlarmEntry(7, 0, kMonday, true)});
  EXPECT_FALSE(schedule.Front(Sun).has_value());
  // Asserted because dereferencing an empty optional in the next line would be undefined.
  ASSERT_TRUE(schedule.Front(Mon).has_value());
  EXPECT_EQ(AlarmEntry(7, 0, kMonday, true), *schedule.Front(Mon));
  // Moves the due 7:00 behind 12:00 without removing it, which makes 12:00 the new front.
  schedule.AdvanceDue(Mon, At(Mon, 7, 0));
  EXPECT_EQ(AlarmEntry(12, 0, kMonday, true), *schedule.Front(Mon));
}

}  // namespace
