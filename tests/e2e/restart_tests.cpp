// The real rousely.exe ended without a word (a crash, an update's restart, a power cut) and
// started again: what fell due while it was down, and a ringing nobody answered, still ring.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "alarm/AlarmEntry.h"
#include "support/ProgramSettings.h"

namespace {

using namespace std::chrono_literals;

class RestartedProgram : public testing::Test {
 protected:
  void SetUp() override {
    ForgetSettings();
    SetDwordSetting(L"TrayHintShown", 1);
    SetDwordSetting(L"BeenRun", 1);
    SetDwordSetting(L"MuteOnReturn", 0);
    SetDwordSetting(L"IncreaseVolume", 0);
    // No player: the built-in alarm sounds, and the WAKE UP window is what the test watches.
  }

  HWND StartAndFindFrame(Process& program) {
    const StartedProgram started = WaitForFrameAndIcon(program);
    EXPECT_TRUE(started.Up()) << started.problem;
    return started.frame;
  }
  HWND WaitForWakeUp(const Process& program, std::chrono::milliseconds timeout) {
    HWND wakeUp = nullptr;
    (wakeUp = WaitForWindowTitled(program.Id(), L"WAKE UP", timeout)) != nullptr;
    return wakeUp;
  }
  void Exit(Process& program) {
    PostCommand(FindMainFrame(program.Id()), ID_APP_EXIT);
    EXPECT_TRUE(program.WaitForExit(5000));
  }

  const std::wstring m_exe = BesideThisProgram(L"rousely.exe");
};

// The first minute from now with at least `lead` left before it, as the local minute of the day.
int AlarmMinuteAhead(std::chrono::seconds lead) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  int minutes = 1;
  if (60 - now.wSecond < lead.count()) minutes = 2;
  return (now.wHour * 60 + now.wMinute + minutes) % (24 * 60);
}

bool PastMinute(int minuteOfDay, int seconds) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  const int sinceMinute = ((now.wHour * 60 + now.wMinute - minuteOfDay + 24 * 60) % (24 * 60)) * 60 + now.wSecond;
  return sinceMinute >= seconds && sinceMinute < 12 * 3600;
}

// Killed a minute before its alarm and started again a little after it (as the automatic sign-in
// after an update would): the alarm rings at the start, late, within its window.
TEST_F(RestartedProgram, AnAlarmDueWhileKilledRingsAtTheNextStart) {
  const int minute = AlarmMinuteAhead(25s);
  const auto alarms = EncodeAlarms({AlarmEntry(minute / 60, minute % 60, 0x7f, true)});
  SetSetting(L"Alarms", REG_BINARY, alarms);
  {
    Process program(m_exe);
    ASSERT_TRUE(StartAndFindFrame(program));
    EXPECT_TRUE(WaitUntil([] { return SettingStored(L"CheckedUntil"); }, 10s)) << "how far checking got is not kept";
    ASSERT_FALSE(PastMinute(minute, 0)) << "the test was too slow to end the program before its alarm";
    // Ended without a word before the alarm's minute.
  }
  ASSERT_TRUE(WaitUntil([&] { return PastMinute(minute, 20); }, 150s));
  Process again(m_exe);
  ASSERT_TRUE(StartAndFindFrame(again));
  HWND wakeUp = WaitForWakeUp(again, 20s);
  EXPECT_TRUE(wakeUp) << "the alarm due while the program was down did not ring";
  if (wakeUp) {
    ClickButton(wakeUp, IDC_STOP);
    EXPECT_TRUE(WaitForWindowGone(again.Id(), L"WAKE UP", 5s));
  }
  Exit(again);
}

// Killed while the ringing is up and nobody answered it: it rings again at the next start. Stop
// answers it: killed then, the next start rings nothing.
TEST_F(RestartedProgram, AnUnansweredRingingRingsAgainAndAStoppedOneDoesNot) {
  {
    Process program(m_exe);
    HWND frame = StartAndFindFrame(program);
    ASSERT_TRUE(frame);
    PostCommand(frame, ID_TEST_LAUNCH);
    ASSERT_TRUE(WaitForWakeUp(program, 10s));
    EXPECT_TRUE(WaitUntil([] { return SettingStored(L"RingingSince"); }, 10s)) << "the ringing is not kept";
    // Killed mid-ringing.
  }
  {
    Process again(m_exe);
    ASSERT_TRUE(StartAndFindFrame(again));
    HWND wakeUp = WaitForWakeUp(again, 20s);
    ASSERT_TRUE(wakeUp) << "the ringing cut off did not ring again";
    EXPECT_TRUE(SettingStored(L"RingingSince")) << "still unanswered";
    ClickButton(wakeUp, IDC_STOP);
    EXPECT_TRUE(WaitForWindowGone(again.Id(), L"WAKE UP", 5s));
    EXPECT_TRUE(WaitUntil([] { return !SettingStored(L"RingingSince"); }, 5s)) << "Stop answered it";
    // Killed after Stop.
  }
  Process third(m_exe);
  ASSERT_TRUE(StartAndFindFrame(third));
  EXPECT_EQ(nullptr, WaitForWakeUp(third, 15s)) << "a stopped ringing rang again";
  Exit(third);
}

}  // namespace
