// The frame asking the alarm clock: the minute check's timer, resume and clock changes, the wake
// timer, and the tray following the next alarm, with time, sleep and the zone in the test's hands.
#include "FrameFixture.h"
#include "settings/KeptState.h"

namespace {

using namespace std::chrono_literals;

const EuZone kCentralEurope(60);

class TimingTest : public FrameTest {
 protected:
  UtcMs Utc(int day, int hour, int minute) { return FromLocal(m_clock.Zone(), LocalTimeOn(day, hour, minute)); }
  void Alarms(std::initializer_list<AlarmEntry> alarms) {
    ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes(alarms));
  }
  std::optional<UtcMs> Armed() {
    const auto armed = m_power.Armed();
    return armed.empty() ? std::optional<UtcMs>(-1) : armed.back();
  }
  // Runs the refresh the minute check posted.
  bool RefreshPosted() {
    if (!WaitForCheckPosting(WM_NEXT_ALARM_CHANGED, 2000)) return false;
    m_frame->SendMessage(WM_NEXT_ALARM_CHANGED);
    return true;
  }
  void Resume() { m_frame->SendMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC); }
  // How far ahead of the clock's now the next minute check is set.
  std::optional<std::int64_t> MinuteCheckIn() {
    const std::optional<std::int64_t> at = m_frame->Timers().At(kMinuteCheckTimer);
    if (!at) return std::nullopt;
    return *at - m_clock.UtcNow();
  }
};

TEST_F(TimingTest, EveryCheckIsSetForTheFirstMillisecondOfAMinute) {
  SYSTEMTIME start = LocalTimeOn(Mon, 6, 59, 30);
  start.wMilliseconds = 250;
  m_clock.SetLocalTime(start);
  Alarms({AlarmEntry(7, 0, 0x02, true)});
  Start();
  EXPECT_EQ(29750, MinuteCheckIn());
  EXPECT_EQ(29750, m_frame->Timers().ArmedDelay()) << "the window timer is armed for the check";
  m_clock.Advance(29750ms);  // 7:00:00.000
  ASSERT_TRUE(WaitForCheckPosting(WM_ALARM_DUE));
  EXPECT_EQ(300000, MinuteCheckIn()) << "with nothing due, five minutes on";
  // A check that comes 5 ms late is set 5 ms nearer: nothing drifts.
  m_clock.Advance(300005ms);
  RunMinuteChecks();
  EXPECT_EQ(299995, MinuteCheckIn());
}

TEST_F(TimingTest, ASnoozeIsCheckedAtItsInstantNotAtTheNextMinute) {
  Alarms({AlarmEntry(9, 0, 0x02, true)});
  ScratchRegistry::SetDword(kSettingsPath, L"SnoozeTime", 1);
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 0, 30));
  CMainFrame& frame = Start();
  SnoozeNow();  // pressed at 7:00:30 for a minute
  m_clock.Advance(30000ms);  // 7:01:00
  RunMinuteChecks();
  EXPECT_EQ(30000, m_frame->Timers().ArmedDelay()) << "the timer is armed for the snooze, not the next minute";
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  m_clock.Advance(30000ms);  // 7:01:30
  EXPECT_TRUE(WaitForCheckPosting(WM_ALARM_DUE));
}

TEST_F(TimingTest, ResumeChecksAtOnceRingingLateOrReportingTheMissedAlarm) {
  Alarms({AlarmEntry(7, 0, 0x06, true), AlarmEntry(12, 0, 0x02, true)});
  struct Row {
    std::chrono::milliseconds asleep;
    int rings;
    const wchar_t* balloon;
    const wchar_t* tipAfter;
  };
  const Row rows[] = {{15min + 30s, 1, nullptr, L"Rousely\nNext alarm set for 12:00"},
                      {40min, 0, L"Missed alarm at 7:00", L"Rousely\nNext alarm set for 12:00"},
                      {6h, 0, L"Missed alarms at 7:00 and 12:00", L"Rousely\nNext alarm set for Tuesday, 7:00"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asleep.count());
    m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 50));
    CMainFrame& frame = Start();
    EXPECT_EQ(L"Rousely\nNext alarm set for 7:00", Tip());
    m_clock.SleepFor(row.asleep);
    EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE)) << "waits stand still while asleep";
    Resume();
    EXPECT_EQ(row.rings, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
    WPARAM missedTime = 0;
    EXPECT_EQ(row.balloon ? 1 : 0, TakePosted(frame.m_hWnd, WM_ALARM_MISSED, &missedTime));
    if (row.balloon) {
      frame.SendMessage(WM_ALARM_MISSED, missedTime);
      ASSERT_FALSE(m_shell.calls.empty());
      EXPECT_EQ(static_cast<UINT>(NIF_INFO | NIF_GUID), m_shell.calls.back().flags);
      EXPECT_EQ(row.balloon, m_shell.calls.back().balloon);
    }
    ASSERT_TRUE(RefreshPosted());
    EXPECT_EQ(row.tipAfter, Tip());
    EXPECT_EQ('G', IconShown());
    EXPECT_FALSE(m_shell.calls.back().flags & NIF_INFO) << "the balloon is not shown again";
    // The next check is measured afresh from the resume: at a minute's start, five minutes on
    // with nothing due before.
    EXPECT_EQ(5 * 60000 - row.asleep.count() % 60000, MinuteCheckIn());
    Stop();
    // Each row is a first start: nothing rang before it.
    for (const wchar_t* kept :
         {L"RungAlarms", L"SnoozeUntil", L"SkipAlarm", L"VolumeToRestore", L"CheckedUntil", L"RingingSince"})
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsPath.c_str(), kept);
  }
}

TEST_F(TimingTest, AMissedMessageWithNothingMissedShowsNoBalloon) {
  CMainFrame& frame = Start();
  const size_t before = Balloons().size();
  const WPARAM anything[] = {0, 7 << 6, (23 << 6) | 59, ~WPARAM{0}};
  for (WPARAM wParam : anything) frame.SendMessage(WM_ALARM_MISSED, wParam);
  EXPECT_EQ(before, Balloons().size());
}

TEST_F(TimingTest, MissedSnoozeIsDroppedAndTheTooltipRefreshed) {
  Alarms({AlarmEntry(7, 0, 0x02, true)});
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 5));
  CMainFrame& frame = Start();
  SnoozeNow();
  EXPECT_EQ(L"Rousely\nSnoozing until 7:12", Tip());
  EXPECT_EQ(Utc(Mon, 7, 11), Armed());
  m_clock.SleepFor(30min);
  Resume();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_MISSED)) << "no balloon for a snooze";
  EXPECT_FALSE(frame.Snoozing());
  // Dropping the snooze brings the tooltip up to date at once.
  EXPECT_EQ(L"Rousely\nNext alarm set for Monday, 7:00", Tip());
  EXPECT_EQ(Utc(Mon, 6, 59) + 7 * kMsPerDay, Armed());
}

TEST_F(TimingTest, ClockSetForwardMissesAndSetBackNeverRingsAgain) {
  Alarms({AlarmEntry(7, 0, 0x02, true), AlarmEntry(8, 0, 0x02, true), AlarmEntry(10, 0, 0x02, true)});
  m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 30));
  CMainFrame& frame = Start();
  m_clock.SetLocalTime(LocalTimeOn(Mon, 9, 30));
  frame.SendMessage(WM_TIMECHANGE);
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE)) << "no burst of alarms";
  EXPECT_EQ(1, TakePosted(frame.m_hWnd, WM_ALARM_MISSED));
  frame.SendMessage(WM_ALARM_MISSED);
  ASSERT_FALSE(Balloons().empty());
  EXPECT_EQ(L"Missed alarms at 7:00 and 8:00", Balloons().back()) << "one balloon names them all";
  const size_t shown = Balloons().size();
  frame.SendMessage(WM_ALARM_MISSED);
  EXPECT_EQ(shown, Balloons().size()) << "named once";
  ASSERT_TRUE(RefreshPosted());
  EXPECT_EQ(L"Rousely\nNext alarm set for 10:00", Tip());

  m_clock.SetLocalTime(LocalTimeOn(Mon, 10, 0));
  frame.SendMessage(WM_TIMECHANGE);
  // The check on the message, or the timer's fired by the change before it.
  EXPECT_TRUE(WaitForCheckPosting(WM_ALARM_DUE));
  m_clock.SetLocalTime(LocalTimeOn(Mon, 9, 55));  // back five minutes: the clock trimmed
  frame.SendMessage(WM_TIMECHANGE);
  m_clock.SetLocalTime(LocalTimeOn(Mon, 10, 0));
  frame.SendMessage(WM_TIMECHANGE);
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  // Back an hour: the clock was wrong when 10:00 rang, and 10:00 rings again at its real time.
  m_clock.SetLocalTime(LocalTimeOn(Mon, 9, 0));
  frame.SendMessage(WM_TIMECHANGE);
  m_clock.SetLocalTime(LocalTimeOn(Mon, 10, 0));
  frame.SendMessage(WM_TIMECHANGE);
  EXPECT_TRUE(WaitForPosted(frame.m_hWnd, WM_ALARM_DUE));
}

// Ended at 6:58 (a crash, an update's restart) and started again: the start looks back from how
// far checking had got, so 7:00 rings late within the window and is missed beyond it. A first
// start in a new profile looks back nowhere.
TEST_F(TimingTest, AStartLooksBackFromWhereCheckingHadGot) {
  Alarms({AlarmEntry(7, 0, 0x02, true)});
  struct Row {
    int minute;  // the restart, minutes past 7:00
    bool keptBefore;
    int rings;
    const wchar_t* balloon;
  };
  const Row rows[] = {{3, true, 1, nullptr},
                      {9, true, 1, nullptr},
                      {10, true, 1, nullptr},
                      {11, true, 0, L"Missed alarm at 7:00"},
                      {3, false, 0, nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.minute);
    for (const wchar_t* kept : {L"RungAlarms", L"CheckedUntil", L"RingingSince"})
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsPath.c_str(), kept);
    if (row.keptBefore) {
      m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 58));
      Start();
      EXPECT_TRUE(ScratchRegistry::ReadRaw(kSettingsPath, L"CheckedUntil"));
      Stop();
    }
    m_clock.SetLocalTime(LocalTimeOn(Mon, 7, row.minute));
    CMainFrame& frame = Start();
    EXPECT_EQ(row.rings, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
    EXPECT_EQ(row.balloon ? 1 : 0, TakePosted(frame.m_hWnd, WM_ALARM_MISSED));
    if (row.balloon) {
      frame.SendMessage(WM_ALARM_MISSED);
      ASSERT_FALSE(Balloons().empty());
      EXPECT_EQ(row.balloon, Balloons().back());
    }
    Stop();
  }
}

// The ringing of 7:00 was up, unanswered, when the program was killed: a start within the late
// window of its start rings it again, once; a later start reports it missed. Stop answers it.
TEST_F(TimingTest, AnUnansweredRingingRingsAgainAfterARestart) {
  Alarms({AlarmEntry(7, 0, 0x02, true)});
  const UtcMs seven = Utc(Mon, 7, 0);
  struct Row {
    int minute, second;
    bool ringsAgain;
  };
  const Row rows[] = {{0, 20, true}, {9, 0, true}, {11, 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.minute * 60 + row.second);
    // What the killed run had written when 7:00 began to ring.
    ScratchRegistry::SetRaw(kSettingsPath, L"RungAlarms", REG_BINARY, EncodeInstants({seven}));
    ScratchRegistry::SetRaw(kSettingsPath, L"CheckedUntil", REG_BINARY, EncodeInstant(seven - 1));
    ScratchRegistry::SetRaw(kSettingsPath, L"RingingSince", REG_BINARY, EncodeInstant(seven + 15));
    ScratchRegistry::SetRaw(kSettingsPath, L"RingingPlaylists", REG_BINARY,
                            EncodePlaylists({PlaylistChoice{std::nullopt, L"Morning"}}));
    m_clock.SetLocalTime(LocalTimeOn(Mon, 7, row.minute, row.second));
    CMainFrame& frame = Start();
    EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE)) << "7:00 itself rang before";
    EXPECT_EQ(row.ringsAgain, frame.WakeUpWindow() != nullptr);
    EXPECT_EQ(row.ringsAgain ? 0 : 1, TakePosted(frame.m_hWnd, WM_ALARM_MISSED));
    if (row.ringsAgain) {
      EXPECT_EQ((std::vector<PlaylistChoice>{{std::nullopt, L"Morning"}}), frame.RingingState().Playlists());
      // Still unanswered: its start stays as it was, so a second kill rings no longer.
      EXPECT_EQ((RawValue{REG_BINARY, EncodeInstant(seven + 15)}),
                ScratchRegistry::ReadRaw(kSettingsPath, L"RingingSince"));
      frame.SendMessage(WM_WAKE_ANSWER, IDCANCEL);
      ASSERT_TRUE(fw::PumpMessagesUntil([&] { return Settled(); }, 30000));
    } else {
      frame.SendMessage(WM_ALARM_MISSED);
      ASSERT_FALSE(Balloons().empty());
      EXPECT_EQ(L"Missed alarm at 7:00", Balloons().back());
    }
    EXPECT_FALSE(ScratchRegistry::ReadRaw(kSettingsPath, L"RingingSince")) << "answered or reported: kept no more";
    EXPECT_FALSE(ScratchRegistry::ReadRaw(kSettingsPath, L"RingingPlaylists"));
    Stop();
  }
}

// A ringing is kept from its start until it is answered: Snooze answers it (the snooze is kept
// instead, with the playlists), and so does Exit.
TEST_F(TimingTest, ARingingIsKeptUntilItIsAnswered) {
  CMainFrame& frame = Start();
  frame.SendMessage(WM_COMMAND, ID_TEST_LAUNCH);
  ASSERT_TRUE(frame.WakeUpWindow());
  EXPECT_EQ((RawValue{REG_BINARY, EncodeInstant(m_clock.UtcNow())}),
            ScratchRegistry::ReadRaw(kSettingsPath, L"RingingSince"));
  EXPECT_TRUE(ScratchRegistry::ReadRaw(kSettingsPath, L"RingingPlaylists"));
  frame.SendMessage(WM_WAKE_ANSWER, IDOK);
  ASSERT_TRUE(fw::PumpMessagesUntil([&] { return Settled(); }, 30000));
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kSettingsPath, L"RingingSince"));
  EXPECT_TRUE(ScratchRegistry::ReadRaw(kSettingsPath, L"SnoozeUntil"));
  EXPECT_EQ((RawValue{REG_BINARY, EncodePlaylists({PlaylistChoice{std::nullopt, L"Morning"}})}),
            ScratchRegistry::ReadRaw(kSettingsPath, L"RingingPlaylists"));

  frame.SendMessage(WM_COMMAND, ID_TEST_LAUNCH);
  ASSERT_TRUE(frame.WakeUpWindow());
  EXPECT_TRUE(ScratchRegistry::ReadRaw(kSettingsPath, L"RingingSince"));
  Stop();  // Exit
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kSettingsPath, L"RingingSince"));
}

// A snooze kept across a restart plays what its alarm played: the alarm's own playlist first.
TEST_F(TimingTest, AKeptSnoozePlaysItsAlarmsOwnPlaylist) {
  const std::vector<PlaylistChoice> playlists{{std::nullopt, L"Evening"}, {std::nullopt, L"Morning"}};
  ScratchRegistry::SetRaw(kSettingsPath, L"SnoozeUntil", REG_BINARY, EncodeInstant(Utc(Mon, 6, 5)));
  ScratchRegistry::SetRaw(kSettingsPath, L"RingingPlaylists", REG_BINARY, EncodePlaylists(playlists));
  CMainFrame& frame = Start();
  ASSERT_TRUE(frame.Snoozing());
  EXPECT_EQ(playlists, frame.RingingState().Playlists());
  // A snooze kept by an older run, without its playlists, plays the playlist below.
  Stop();
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsPath.c_str(), L"RingingPlaylists");
  CMainFrame& again = Start();
  ASSERT_TRUE(again.Snoozing());
  EXPECT_EQ((std::vector<PlaylistChoice>{{std::nullopt, L"Morning"}}), again.RingingState().Playlists());
}

// A step back is measured from the clock's reading just before the change: 10:30 back, taken 50
// seconds after the 7:05 check, forgets that 7:00 rang; 9:50 back is a trim.
TEST_F(TimingTest, AClockSetBackIsMeasuredFromItsReadingBeforeTheChange) {
  Alarms({AlarmEntry(7, 0, 0x02, true)});
  struct Row {
    int minute, second;  // set back to 6:mm:ss from 7:05:50
    int ringsAgain;
  };
  const Row rows[] = {{55, 20, 1}, {56, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.minute);
    for (const wchar_t* kept : {L"RungAlarms", L"CheckedUntil"})
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsPath.c_str(), kept);
    m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 59));
    CMainFrame& frame = Start();
    m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 0));
    frame.CheckDue();
    EXPECT_EQ(1, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
    m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 5));
    frame.CheckDue();
    m_clock.Advance(50s);  // no check until 7:06
    m_clock.SetLocalTime(LocalTimeOn(Mon, 6, row.minute, row.second));
    frame.SendMessage(WM_TIMECHANGE);
    m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 0));
    frame.CheckDue();
    EXPECT_EQ(row.ringsAgain, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
    Stop();
  }
}

TEST_F(TimingTest, WakeTimerIsArmedAMinuteBeforeTheNextAlarmAndFollowsIt) {
  Alarms({AlarmEntry(7, 0, 0x02, true), AlarmEntry(12, 0, 0x02, true)});
  m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 0));
  CMainFrame& frame = Start();
  EXPECT_EQ(Utc(Mon, 6, 59), Armed());

  // The minute check rings 7:00 and moves the next alarm on.
  m_clock.Advance(60min);
  ASSERT_TRUE(WaitForCheckPosting(WM_ALARM_DUE));
  ASSERT_TRUE(RefreshPosted());
  EXPECT_EQ(Utc(Mon, 11, 59), Armed());
  EXPECT_EQ(L"Rousely\nNext alarm set for 12:00", Tip());

  // New settings.
  Alarms({AlarmEntry(9, 0, 0x04, true)});
  frame.SendMessage(WM_SETTINGS_CHANGED);
  EXPECT_EQ(Utc(Tue, 8, 59), Armed());
  EXPECT_EQ(L"Rousely\nNext alarm set for Tuesday, 9:00", Tip());

  // Switched off: nothing to wake for; on again: armed again.
  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
  EXPECT_EQ(std::nullopt, Armed());
  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
  EXPECT_EQ(Utc(Tue, 8, 59), Armed());

  // Without waking the computer the timer is cancelled.
  ScratchRegistry::SetDword(kSettingsPath, L"WakeComputer", 0);
  frame.SendMessage(WM_SETTINGS_CHANGED);
  EXPECT_EQ(std::nullopt, Armed());
  // Each change was handed over once.
  EXPECT_EQ(6u, m_power.Armed().size());
}

TEST_F(TimingTest, SpringGapAlarmIsArmedAndRungAtTheGapsEnd) {
  // 2027-03-28: clocks go from 2:00 to 3:00 in this zone.
  m_clock.SetZone(kCentralEurope);
  SYSTEMTIME start{};
  start.wYear = 2027;
  start.wMonth = 3;
  start.wDay = 28;
  start.wHour = 1;
  m_clock.SetLocalTime(start);
  Alarms({AlarmEntry(2, 30, 0x7f, true)});
  Start();
  EXPECT_EQ(L"Rousely\nNext alarm set for 2:30", Tip());
  const UtcMs gapEnd = DaysFromCivil(2027, 3, 28) * kMsPerDay + kMsPerHour;  // 1:00 UTC
  EXPECT_EQ(gapEnd - kMsPerMinute, Armed());
  m_clock.Advance(60min);  // an hour on is 3:00 summer time
  ASSERT_TRUE(WaitForCheckPosting(WM_ALARM_DUE));
  EXPECT_EQ(3, m_clock.LocalTime().wHour);
  EXPECT_EQ(0, m_clock.LocalTime().wMinute);
}

}  // namespace
