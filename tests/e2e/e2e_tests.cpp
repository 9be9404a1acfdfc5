// The real rousely.exe, started in a fresh Wine prefix as a user would start it.
#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT kTrayIconId = 130;
constexpr UINT kExitCommand = 57665;
const wchar_t kSettingsPath[] = L"Software\\Brackenfold\\Rousely";

DWORD ReadDword(const wchar_t* name) {
  DWORD value = 0xdeadbeef, size = sizeof(value);
  ::RegGetValueW(HKEY_CURRENT_USER, kSettingsPath, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
  return value;
}

class RouselyProgram : public testing::Test {
 protected:
  void SetUp() override {
    // A first run: no settings and no start-up entry.
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Rousely");
  }

  // Starts the program and waits for its frame and its tray icon.
  HWND StartAndFindFrame(Process& program) {
    EXPECT_TRUE(program.Started());
    HWND frame = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (frame = FindMainFrame(program.Id())) != nullptr; }, 20s));
    EXPECT_TRUE(WaitUntil([&] { return TrayIconPresent(frame, kTrayIconId); }, 10s));
    return frame;
  }

  const std::wstring m_exe = BesideThisProgram(L"rousely.exe");
};

TEST_F(RouselyProgram, RunsHiddenWithItsTrayIconAndFirstRunDefaults) {
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(::IsWindowVisible(frame));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(program.Running());

  const std::pair<const wchar_t*, DWORD> dwords[] = {
      {L"Shuffle", 0},      {L"IncreaseVolume", 1}, {L"IncreaseTime", 30}, {L"MinimizeOnAlarm", 1},
      {L"BeenRun", 0},      {L"EnableSnooze", 1},   {L"SnoozeTime", 7},    {L"MuteOnReturn", 1},
      {L"AlarmEnabled", 1}};
  for (const auto& [name, value] : dwords) EXPECT_EQ(value, ReadDword(name)) << name;
  BYTE alarms[8] = {};
  DWORD size = sizeof(alarms);
  ASSERT_EQ(ERROR_SUCCESS,
            ::RegGetValueW(HKEY_CURRENT_USER, kSettingsPath, L"Alarms", RRF_RT_REG_BINARY, nullptr, alarms, &size));
  EXPECT_EQ(3u, size);
  EXPECT_EQ(0x00, alarms[0]);
  EXPECT_EQ(0x02, alarms[1]);
  EXPECT_EQ(0xBE, alarms[2]);
  SaveScreenshot(nullptr, L"tray-first-run");
}

TEST_F(RouselyProgram, SecondCopyEndsAtOnceWithoutAWindow) {
  Process first(m_exe);
  HWND frame = StartAndFindFrame(first);
  ASSERT_TRUE(frame);

  Process second(m_exe);
  ASSERT_TRUE(second.Started());
  EXPECT_TRUE(second.WaitForExit(5000));
  EXPECT_TRUE(TopLevelWindowsOf(second.Id()).empty());
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(TrayIconPresent(frame, kTrayIconId));
}

TEST_F(RouselyProgram, ExitEndsTheProcessPromptly) {
  Process program(m_exe);
  HWND frame = StartAndFindFrame(program);
  ASSERT_TRUE(frame);
  ::PostMessageW(frame, WM_COMMAND, kExitCommand, 0);
  EXPECT_TRUE(program.WaitForExit(2000)) << "a thread kept the process alive";
  EXPECT_EQ(0u, program.ExitCode());
  EXPECT_FALSE(TrayIconPresent(frame, kTrayIconId));

  // With the first copy gone, the next start runs normally.
  Process again(m_exe);
  EXPECT_TRUE(StartAndFindFrame(again));
}

}  // namespace
