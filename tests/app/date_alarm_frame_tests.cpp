// On the real frame: an alarm on a date rings once and switches itself off; a ringing nobody
// answers ends after its minutes of sound and says so, now and at the next start.
#include <windows.h>

#include <algorithm>

#include "AlarmFixture.h"
#include "alarm/DateAlarms.h"

namespace {

using namespace alarm_tests;
using namespace std::chrono_literals;

std::int64_t DayOf(const SYSTEMTIME& t) { return DaysFromCivil(t.wYear, t.wMonth, t.wDay); }

TEST_F(AlarmTest, ADateAlarmForTheNextMinuteRingsOnceAndIsUntickedAfterwards) {
  const std::int64_t monday = DayOf(LocalTimeOn(Mon, 6, 1));
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY,
                          EncodeAlarms({AlarmEntry(6, 1, 0, true), AlarmEntry(6, 30, 0, true)}));
  ScratchRegistry::SetString(kSettingsPath, L"AlarmDates", IsoDate(monday) + L";" + IsoDate(monday + 1));
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; }).Then(SomethingSounds()).Then([] { return Click(IDC_STOP); });
  RingSnoozeAt(6, 1, script);

  // Switched off, on disk too; the other date and the dates themselves are left alone.
  EXPECT_EQ((RawValue{REG_BINARY, EncodeAlarms({AlarmEntry(6, 1, 0, false), AlarmEntry(6, 30, 0, true)})}),
            ScratchRegistry::ReadRaw(kSettingsPath, L"Alarms"));
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(IsoDate(monday) + L";" + IsoDate(monday + 1))}),
            ScratchRegistry::ReadRaw(kSettingsPath, L"AlarmDates"));
  ASSERT_EQ(2u, m_frame->CurrentOptions().alarms.size());
  EXPECT_FALSE(m_frame->CurrentOptions().alarms[0].IsEnabled());
  EXPECT_TRUE(m_frame->CurrentOptions().alarms[1].IsEnabled());

  // The next minute, and the day after at 6:01: nothing.
  for (const SYSTEMTIME& at : {LocalTimeOn(Mon, 6, 2), LocalTimeOn(Tue, 6, 1)}) {
    m_clock.SetLocalTime(at);
    m_frame->CheckDue();
    EXPECT_EQ(0, TakePosted(m_frame->m_hWnd, WM_ALARM_DUE));
  }
}

TEST_F(AlarmTest, AnUnansweredRingingEndsAfterItsMinutesAndIsToldAgainAtTheNextStart) {
  ScratchRegistry::SetDword(kSettingsPath, L"StopRingingAfter", 15);
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, EncodeAlarms({AlarmEntry(7, 0, 0x02, true)}));
  Start();
  ModalScript script;
  script.Then([] { return WakeUp() != nullptr; })
      .Then(PlayerPlays())
      // Nobody answers: fifteen minutes of sound go by in steps of ten seconds.
      .Then(AdvanceUntil([] { return WakeUp() == nullptr; }, 10s));
  RingSnoozeAt(7, 0, script);

  const std::wstring told = L"Alarm at 7:00 rang for 15 minutes and was not answered";
  const Lines balloons = Balloons();
  EXPECT_EQ(1, std::count(balloons.begin(), balloons.end(), L"Rousely|" + told)) << testing::PrintToString(balloons);
  EXPECT_EQ(Ringing::Phase::kIdle, m_frame->RingingPhase());
  EXPECT_TRUE(Called(L"Stop")) << "the music stopped";
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return PlayerLetGo(); }, 20000));
  EXPECT_EQ((RawValue{REG_SZ, Utf16Bytes(told)}), ScratchRegistry::ReadRaw(kSettingsPath, L"UnansweredRinging"));

  // The next start says it once more, and a start after that no longer.
  for (int start = 0; start < 2; ++start) {
    Stop();
    m_shell.calls.clear();
    Start();
    const Lines again = Balloons();
    EXPECT_EQ(start == 0 ? 1 : 0, std::count(again.begin(), again.end(), L"Rousely|" + told)) << start;
  }
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kSettingsPath, L"UnansweredRinging"));
}

}  // namespace
