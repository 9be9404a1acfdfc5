// The alarm watch on its own: minute checks at given instants, what they find due or missed, the
// clock set back, the snooze, the wake timer and the lead of the warm start.
#include <gtest/gtest.h>

#include "app/AlarmWatch.h"

namespace {

// Every alarm in these tests is given this day, and the instants are built by Monday(), so an
// alarm's hour and minute alone decide when it falls due.
constexpr std::uint8_t kMonday = 0x02;
const FixedZone kUtc(0);

// Monday 2026-12-14 at the given time, in UTC.
UtcMs Monday(int hour, int minute, int second = 0, int millisecond = 0) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 14;
  t.wDayOfWeek = 1;
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  t.wMilliseconds = static_cast<WORD>(millisecond);
  // The zone has offset zero, so the local fields filled in above are already the UTC time.
  return FromLocal(kUtc, t);
}

class AlarmWatchTest : public testing::Test {
 protected:
  // Rebuilding the schedule replaces the alarms of an earlier call, which lets one test run
  // several cases on the same watch. The list is also kept because AlarmsRingingAt takes the
  // records themselves.
  void Alarms(const std::vector<AlarmEntry>& alarms) {
    m_alarms = alarms;
    m_watch.Schedule().Build(alarms);
  }
  // A check at the instant, with the tick count moving on as the wall clock does.
  AlarmWatch::MinuteCheck CheckAt(UtcMs at) { return m_watch.Check(at, Tick(at), true); }
  // Milliseconds since Monday midnight plus a fixed start: 6:59 gives 25,140,000 + 1000 =
  // 25,141,000. Clock and ticks then advance equally between two checks, so no check looks like a
  // clock change. Instants before that midnight would wrap round in the unsigned cast.
  static std::uint32_t Tick(UtcMs at) { return static_cast<std::uint32_t>(at - Monday(0, 0)) + 1000; }

  // GoogleTest makes a new fixture for each test, so no rung alarm, snooze or armed timer carries
  // over from one test to the next.
  AlarmWatch m_watch{kUtc};
  std::vector<AlarmEntry> m_alarms;
};

TEST_F(AlarmWatchTest, TheNextCheckIsTheFirstInstantThatNeedsOneAndFiveMinutesOnAtTheLatest) {
  struct Case {
    const char* what;
    std::vector<AlarmEntry> alarms;
    // The limit is five minutes on, cut down to the whole minute: 6:59:30.250 becomes 7:04:30.250
    // and then 7:04. An earlier alarm or midnight wins over it. Midnight is written as 23:00 plus
    // an hour because SYSTEMTIME has no hour 24.
    UtcMs now, check;
  } cases[] = {
      {"nothing due: five minutes on, at a minute's start", {}, Monday(6, 59, 30, 250), Monday(7, 4)},
      {"a late check does not push the next one", {}, Monday(7, 1, 0, 5), Monday(7, 6)},
      {"an alarm sooner than that", {AlarmEntry(7, 2, kMonday, true)}, Monday(6, 59, 30), Monday(7, 2)},
      {"an alarm in the next minute", {AlarmEntry(7, 0, kMonday, true)}, Monday(6, 59, 59, 999), Monday(7, 0)},
      {"an alarm later than that", {AlarmEntry(7, 30, kMonday, true)}, Monday(7, 0), Monday(7, 5)},
      {"the alarm that just rang is behind", {AlarmEntry(7, 0, kMonday, true)}, Monday(7, 0), Monday(7, 5)},
      {"a switched-off alarm asks for none", {AlarmEntry(7, 2, kMonday, false)}, Monday(7, 0), Monday(7, 5)},
      {"the day's end, for the tooltip", {}, Monday(23, 57, 10), Monday(23, 0) + kMsPerHour},
  };
  for (const Case& c : cases) {
    Alarms(c.alarms);
    EXPECT_EQ(c.check, m_watch.NextCheckAt(c.now)) << c.what;
  }
}

TEST_F(AlarmWatchTest, ASkippedAlarmStillGetsItsCheckAtItsMinute) {
  Alarms({AlarmEntry(7, 2, kMonday, true)});
  const std::optional<Occurrence> next = m_watch.Alarms().SkipTarget(m_watch.Schedule(), Monday(7, 0));
  ASSERT_TRUE(next.has_value());
  m_watch.Alarms().Skip(*next);
  ASSERT_TRUE(m_watch.NextAt(Monday(7, 0)).skipped.has_value());
  // With the skipped alarm left out, the answer would be the five-minute limit, 7:05, so 7:02
  // shows that it still counts.
  EXPECT_EQ(Monday(7, 2), m_watch.NextCheckAt(Monday(7, 0))) << "the skip is used up and the tooltip moves on then";
}

TEST_F(AlarmWatchTest, AnAlarmRingsAtItsMinuteOnceAndTheStatusChangesOnlyWhenTheNextOneMoves) {
  Alarms({AlarmEntry(7, 0, kMonday, true), AlarmEntry(8, 0, kMonday, true)});
  EXPECT_TRUE(CheckAt(Monday(6, 59)).statusChanged) << "the first check has nothing shown before it";
  const AlarmWatch::MinuteCheck early = CheckAt(Monday(6, 59, 30));
  EXPECT_FALSE(early.due.ring);
  EXPECT_FALSE(early.statusChanged);
  // The checks must run in time order, since each result depends on what the earlier ones left in
  // the watch.
  const AlarmWatch::MinuteCheck due = CheckAt(Monday(7, 0));
  EXPECT_TRUE(due.due.ring);
  ASSERT_EQ(1u, due.due.rang.size());
  EXPECT_EQ(Monday(7, 0), due.due.rang[0].at);
  EXPECT_TRUE(due.statusChanged) << "the next alarm is 8:00 now";
  // An alarm exactly at the given instant no longer counts as next, so 7:00 gives way to 8:00.
  EXPECT_EQ(Monday(8, 0), m_watch.NextAt(Monday(7, 0)).alarm->at);
  const AlarmWatch::MinuteCheck after = CheckAt(Monday(7, 1));
  EXPECT_FALSE(after.due.ring) << "rung once";
  EXPECT_FALSE(after.statusChanged);
}

TEST_F(AlarmWatchTest, WhatAChecksFindsMissedIsToldOnce) {
  Alarms({AlarmEntry(7, 0, kMonday, true)});
  // This check leaves a reading from before the alarm, so 7:00 lies between it and the late check
  // at 7:40.
  CheckAt(Monday(6, 50));
  const AlarmWatch::MinuteCheck late = CheckAt(Monday(7, 40));  // asleep meanwhile
  EXPECT_FALSE(late.due.ring);
  // Taking the list also empties it, which is why the second call below finds nothing.
  const std::vector<Occurrence> missed = m_watch.TakeMissed();
  ASSERT_EQ(1u, missed.size());
  EXPECT_EQ(Monday(7, 0), missed[0].at);
  EXPECT_TRUE(m_watch.TakeMissed().empty());
  // One the frame found itself (a ringing nobody answered before a restart) is told the same way.
  Occurrence restart;
  restart.at = Monday(6, 0);
  m_watch.AddMissed(restart);
  EXPECT_EQ(1u, m_watch.TakeMissed().size());
}

TEST_F(AlarmWatchTest, AClockSetBackIsMeasuredFromTheLastChecksReadingCarriedOnByTheTicks) {
  struct Case {
    const char* name;
    std::int64_t back;  // how far the clock is put back, ten seconds after the 7:00 check
    bool ringsAgain;    // when the clock reads 7:00 again
  };
  const Case cases[] = {
      {"five minutes: a trim", 5 * kMsPerMinute, false},
      {"an hour: it was wrong when 7:00 rang", 60 * kMsPerMinute, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own watch, because the first one leaves behind a rung alarm and a
    // changed clock.
    AlarmWatch watch(kUtc);
    watch.Schedule().Build({AlarmEntry(7, 0, kMonday, true)});
    watch.Check(Monday(6, 59), Tick(Monday(6, 59)), true);
    ASSERT_TRUE(watch.Check(Monday(7, 0), Tick(Monday(7, 0)), true).due.ring);
    const std::uint32_t tick = Tick(Monday(7, 0, 10));
    // The last check read 7:00 and the ticks add ten seconds, so 7:00:10 is the expected time. In
    // the first case the clock is set to 6:55:10, five minutes behind that.
    watch.ClockSet(Monday(7, 0, 10) - c.back, tick);
    // The clock needs the time put back, less the ten seconds already past 7:00, to read 7:00
    // again: 300,000 - 10,000 = 290,000 ms of ticks in the five-minute case.
    const auto again = static_cast<std::uint32_t>(tick + c.back - 10'000);
    EXPECT_EQ(c.ringsAgain, watch.Check(Monday(7, 0), again, true).due.ring);
  }
}

TEST_F(AlarmWatchTest, TheWakeTimerIsSetAMinuteBeforeTheNextRingingAndArmedOnlyWhenItMoves) {
  Alarms({AlarmEntry(7, 0, kMonday, true)});
  const NextRingings next = m_watch.NextAt(Monday(6, 0));
  EXPECT_EQ(std::optional<UtcMs>(Monday(6, 59)), AlarmWatch::WakeAt(next, true));
  EXPECT_EQ(std::nullopt, AlarmWatch::WakeAt(next, false)) << "not wanted, or the alarm is off";
  m_watch.SetSnooze(Monday(6, 30, 15));
  // The minute is taken off the exact instant and the seconds stay: 6:30:15 gives 6:29:15.
  EXPECT_EQ(std::optional<UtcMs>(Monday(6, 29, 15)), AlarmWatch::WakeAt(m_watch.NextAt(Monday(6, 0)), true))
      << "a nearer snooze comes first";
  // The call remembers the time it was given, so repeating it returns false. No time at all is a
  // value like any other: going to it is a move, staying there is not.
  EXPECT_TRUE(m_watch.WakeTimerMoves(Monday(6, 59)));
  EXPECT_FALSE(m_watch.WakeTimerMoves(Monday(6, 59)));
  EXPECT_TRUE(m_watch.WakeTimerMoves(std::nullopt));
  EXPECT_FALSE(m_watch.WakeTimerMoves(std::nullopt));
  EXPECT_TRUE(m_watch.WakeTimerMoves(Monday(7, 59)));
}

TEST_F(AlarmWatchTest, TheRingingWithinTheLeadIsTheNextAlarmOrSnoozeWhileTheAlarmIsOn) {
  Alarms({AlarmEntry(7, 0, kMonday, true)});
  constexpr std::int64_t kLead = kMsPerMinute;
  // At 6:58:59 the alarm is 61 seconds off, just outside the lead. At 6:59 it is exactly 60
  // seconds off, and the bound is inclusive.
  EXPECT_EQ(std::nullopt, m_watch.RingingWithin(Monday(6, 58, 59), true, kLead));
  EXPECT_EQ(std::optional<UtcMs>(Monday(7, 0)), m_watch.RingingWithin(Monday(6, 59), true, kLead));
  EXPECT_EQ(std::nullopt, m_watch.RingingWithin(Monday(6, 59), false, kLead)) << "switched off";
  EXPECT_EQ(std::optional<UtcMs>(Monday(7, 0)), m_watch.NextRinging(Monday(5, 0), true));
  m_watch.SetSnooze(Monday(6, 10, 30));
  EXPECT_TRUE(m_watch.Snoozing());
  EXPECT_EQ(std::optional<UtcMs>(Monday(6, 10, 30)), m_watch.NextRinging(Monday(5, 0), true));
  EXPECT_EQ(std::optional<UtcMs>(Monday(6, 10, 30)), m_watch.RingingWithin(Monday(6, 9, 30), true, kLead));
  // An empty value ends the snooze.
  m_watch.SetSnooze(std::nullopt);
  EXPECT_FALSE(m_watch.Snoozing());
  EXPECT_EQ(std::nullopt, m_watch.SnoozeUntil());
}

TEST_F(AlarmWatchTest, TheAlarmsRingingAtAnInstantAreTheEnabledRecordsOfTheNextAlarm) {
  // The first two differ only in the enabled flag, so the result below shows that the flag is
  // checked as well as the time.
  const AlarmEntry seven(7, 0, kMonday, true), sevenOff(7, 0, kMonday, false), eight(8, 0, kMonday, true);
  Alarms({seven, sevenOff, eight});
  EXPECT_EQ(std::vector<AlarmEntry>{seven}, m_watch.AlarmsRingingAt(Monday(7, 0), Monday(6, 59), m_alarms));
  // The 8:00 alarm is enabled, but seen from 6:59 the next one is 7:00, so asking about 8:00
  // yields nothing.
  EXPECT_TRUE(m_watch.AlarmsRingingAt(Monday(8, 0), Monday(6, 59), m_alarms).empty()) << "not the next alarm";
}

}  // namespace
