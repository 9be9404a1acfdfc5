// The real rousely.exe ended without a word (a crash, an update's restart, a power cut) and
// started again: what fell due while it was down, and a ringing nobody answered, still ring.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "alarm/AlarmEntry.h"
#include "support/ProcessWindows.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT kTrayIconId = 130;
constexpr UINT kExitCommand = 57665;
constexpr UINT kTestLaunchCommand = 32777;
constexpr int kStop = 1015;
const wchar_t kSettingsPath[] = L"Software\\Brackenfold\\Rousely";

void SetSetting(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  ::RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsPath, name, type, data, size);
}
void SetDword(const wchar_t* name, DWORD value) { SetSetting(name, REG_DWORD, &value, sizeof(value)); }

bool ValuePresent(const wchar_t* name) {
  DWORD size = 0;
  return ::RegGetValueW(HKEY_CURRENT_USER, kSettingsPath, name, RRF_RT_ANY, nullptr, nullptr, &size) == ERROR_SUCCESS;
}

class RestartedProgram : public testing::Test {
 protected:
  void SetUp() override {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
    SetDword(L"TrayHintShown", 1);
    SetDword(L"BeenRun", 1);
    SetDword(L"MuteOnReturn", 0);
    SetDword(L"IncreaseVolume", 0);
    // No player: the built-in alarm sounds, and the WAKE UP window is what the test watches.
  }

  HWND StartAndFindFrame(Process& program) {
    EXPECT_TRUE(program.Started());
    HWND frame = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (frame = FindMainFrame(program.Id())) != nullptr; }, 20s));
    EXPECT_TRUE(WaitUntil([&] { return TrayIconPresent(frame, kTrayIconId); }, 10s));
    return frame;
  }
  HWND WaitForWakeUp(const Process& program, std::chrono::milliseconds timeout) {
    HWND wakeUp = nullptr;
    WaitUntil([&] { return (wakeUp = FindWindowTitled(program.Id(), L"WAKE UP")) != nullptr; }, timeout);
    return wakeUp;
  }
  void Exit(Process& program) {
    ::PostMessageW(FindMainFrame(program.Id()), WM_COMMAND, kExitCommand, 0);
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
  SetSetting(L"Alarms", REG_BINARY, alarms.data(), static_cast<DWORD>(alarms.size()));
  {
    Process program(m_exe);
    ASSERT_TRUE(StartAndFindFrame(program));
    EXPECT_TRUE(WaitUntil([] { return ValuePresent(L"CheckedUntil"); }, 10s)) << "how far checking got is not kept";
    ASSERT_FALSE(PastMinute(minute, 0)) << "the test was too slow to end the program before its alarm";
    // Ended without a word before the alarm's minute.
  }
  ASSERT_TRUE(WaitUntil([&] { return PastMinute(minute, 20); }, 150s));
  Process again(m_exe);
  ASSERT_TRUE(StartAndFindFrame(again));
  HWND wakeUp = WaitForWakeUp(again, 20s);
  EXPECT_TRUE(wakeUp) << "the alarm due while the program was down did not ring";
  if (wakeUp) {
    ::PostMessageW(wakeUp, WM_COMMAND, MAKEWPARAM(kStop, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(wakeUp, kStop)));
    EXPECT_TRUE(WaitUntil([&] { return FindWindowTitled(again.Id(), L"WAKE UP") == nullptr; }, 5s));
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
    ::PostMessageW(frame, WM_COMMAND, kTestLaunchCommand, 0);
    ASSERT_TRUE(WaitForWakeUp(program, 10s));
    EXPECT_TRUE(WaitUntil([] { return ValuePresent(L"RingingSince"); }, 10s)) << "the ringing is not kept";
    // Killed mid-ringing.
  }
  {
    Process again(m_exe);
    ASSERT_TRUE(StartAndFindFrame(again));
    HWND wakeUp = WaitForWakeUp(again, 20s);
    ASSERT_TRUE(wakeUp) << "the ringing cut off did not ring again";
    EXPECT_TRUE(ValuePresent(L"RingingSince")) << "still unanswered";
    ::PostMessageW(wakeUp, WM_COMMAND, MAKEWPARAM(kStop, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(wakeUp, kStop)));
    EXPECT_TRUE(WaitUntil([&] { return FindWindowTitled(again.Id(), L"WAKE UP") == nullptr; }, 5s));
    EXPECT_TRUE(WaitUntil([] { return !ValuePresent(L"RingingSince"); }, 5s)) << "Stop answered it";
    // Killed after Stop.
  }
  Process third(m_exe);
  ASSERT_TRUE(StartAndFindFrame(third));
  EXPECT_EQ(nullptr, WaitForWakeUp(third, 15s)) << "a stopped ringing rang again";
  Exit(third);
}

}  // namespace
