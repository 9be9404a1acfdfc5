// The hidden main frame on a real message loop: settings load, tray status, the Enable Alarm and
// Cancel Snooze commands, the minute check through a fake clock, and shutdown.
#include "FrameFixture.h"

#include <functional>
#include <memory>
#include <optional>

#include "support/ProcessWindows.h"
#include "support/RegistryWriteRecorder.h"

namespace {

TEST_F(FrameTest, FirstStartWritesEveryDefaultAndNamesTheNextAlarm) {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kRunPath.c_str());
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kRunPath.c_str());
  ScratchRegistry::SetDword(kSettingsPath, L"BeenRun", 1);  // keeps the dialog shut for this test
  Start();
  const std::pair<const wchar_t*, DWORD> expected[] = {
      {L"Playlist", REG_BINARY},       {L"Alarms", REG_BINARY},        {L"PlaylistName", REG_SZ},
      {L"Shuffle", REG_DWORD},         {L"IncreaseVolume", REG_DWORD}, {L"IncreaseTime", REG_DWORD},
      {L"MinimizeOnAlarm", REG_DWORD}, {L"BeenRun", REG_DWORD},        {L"EnableSnooze", REG_DWORD},
      {L"SnoozeTime", REG_DWORD},      {L"MuteOnReturn", REG_DWORD},   {L"AlarmEnabled", REG_DWORD}};
  for (const auto& [name, type] : expected) {
    const auto value = ScratchRegistry::ReadRaw(kSettingsPath, name);
    ASSERT_TRUE(value) << name;
    EXPECT_EQ(type, value->type) << name;
  }
  EXPECT_EQ((std::vector<std::uint8_t>{0x00, 0x02, 0xBE}), ScratchRegistry::ReadRaw(kSettingsPath, L"Alarms")->bytes);
  EXPECT_TRUE(ScratchRegistry::KeyExists(kRunPath));
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kRunPath, L"Rousely"));

  // No playlist picked yet: the built-in alarm is what will sound, and the tray says so.
  EXPECT_EQ(L"Rousely\nNext alarm set for 8:00\nNo playlist chosen: the built-in alarm will sound", Tip());
  EXPECT_EQ('W', IconShown());
  EXPECT_EQ(static_cast<UINT>(MF_CHECKED), MenuState(ID_ENABLE_ALARM) & MF_CHECKED);
  ASSERT_FALSE(m_shell.calls.empty());
  EXPECT_EQ(static_cast<DWORD>(NIM_ADD), m_shell.calls.front().message);
  EXPECT_EQ(L"Rousely", m_shell.calls.front().tip);
  EXPECT_TRUE(m_shell.calls.front().result) << "the shell refused the icon";
}

TEST_F(FrameTest, FirstStartWritesTheTwelveValuesAndNoOther) {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
  ScratchRegistry::SetDword(kSettingsPath, L"BeenRun", 1);  // keeps the dialog shut for this test
  Start();
  // The note about where the icon is was shown at this start and is remembered beside them; it
  // is no setting and no default.
  std::vector<std::wstring> names = ScratchRegistry::ValueNamesInOrder(kSettingsPath);
  EXPECT_EQ(1, std::erase(names, std::wstring(L"TrayHintShown")));
  // So is how far the first check looked, which a restart takes up.
  EXPECT_EQ(1, std::erase(names, std::wstring(L"CheckedUntil")));
  EXPECT_EQ(12u, names.size());
  // The later options are read as on while missing.
  EXPECT_TRUE(m_frame->CurrentOptions().fallbackSound);
  EXPECT_TRUE(m_frame->CurrentOptions().restoreVolume);
  EXPECT_TRUE(m_frame->CurrentOptions().wakeComputer);
}

TEST_F(FrameTest, LaterOptionsAreReadFromTheirValues) {
  ScratchRegistry::SetDword(kSettingsPath, L"FallbackSound", 0);
  ScratchRegistry::SetDword(kSettingsPath, L"RestoreVolume", 0);
  ScratchRegistry::SetString(kSettingsPath, L"WakeComputer", L"0");  // mistyped: on
  CMainFrame& frame = Start();
  EXPECT_FALSE(frame.CurrentOptions().fallbackSound);
  EXPECT_FALSE(frame.CurrentOptions().restoreVolume);
  EXPECT_TRUE(frame.CurrentOptions().wakeComputer);
  ScratchRegistry::SetDword(kSettingsPath, L"RestoreVolume", 1);
  ScratchRegistry::SetDword(kSettingsPath, L"WakeComputer", 0);
  ::PostMessageW(m_frameWindow, WM_SETTINGS_CHANGED, 0, 0);
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return frame.CurrentOptions().restoreVolume; }, 2000));
  EXPECT_FALSE(frame.CurrentOptions().wakeComputer);
}

TEST_F(FrameTest, AlarmSwitchedOffBeforeStart) {
  ScratchRegistry::SetDword(kSettingsPath, L"AlarmEnabled", 0);
  Start();
  EXPECT_EQ(0u, MenuState(ID_ENABLE_ALARM) & MF_CHECKED);
  EXPECT_EQ(L"Rousely\nAlarm disabled", Tip());
  EXPECT_EQ('R', IconShown());
}

TEST_F(FrameTest, NumbersAreKeptInRange) {
  struct Row {
    std::uint32_t snoozeStored, rampStored;
    unsigned snooze;
    int ramp;
  };
  const Row rows[] = {{300, 30, 44, 30}, {0, 500, 1, 120}, {256 + 75, 3, 60, 10}, {15, 45, 15, 45}};
  for (const Row& row : rows) {
    ScratchRegistry::SetDword(kSettingsPath, L"SnoozeTime", row.snoozeStored);
    ScratchRegistry::SetDword(kSettingsPath, L"IncreaseTime", row.rampStored);
    CMainFrame& frame = Start();
    EXPECT_EQ(row.snooze, static_cast<unsigned>(frame.CurrentOptions().snoozeMinutes)) << row.snoozeStored;
    EXPECT_EQ(row.ramp, frame.CurrentOptions().increaseSeconds) << row.rampStored;
    Stop();
  }
}

TEST_F(FrameTest, PlaylistIdsComeFromTheFirstSixteenBytesOnly) {
  ScratchRegistry::SetRaw(kSettingsPath, L"Playlist", REG_BINARY, {1, 0, 0, 0, 2});
  EXPECT_EQ(PlaylistIds{}, Start().CurrentOptions().playlist.value_or(PlaylistIds{}));
  Stop();
  ScratchRegistry::SetRaw(kSettingsPath, L"Playlist", REG_BINARY,
                          {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 9, 9});
  const PlaylistIds ids = Start().CurrentOptions().playlist.value_or(PlaylistIds{});
  EXPECT_EQ((PlaylistIds{1, 2, 3, -1}), ids);
}

TEST_F(FrameTest, WrongTypedValuesFallBackToTheirDefaultsAndTheRestLoads) {
  ScratchRegistry::SetString(kSettingsPath, L"Shuffle", L"yes");
  ScratchRegistry::SetString(kSettingsPath, L"SnoozeTime", L"9");
  ScratchRegistry::SetDword(kSettingsPath, L"Alarms", 5);
  ScratchRegistry::SetDword(kSettingsPath, L"PlaylistName", 5);
  ScratchRegistry::SetDword(kSettingsPath, L"MinimizeOnAlarm", 0);
  ScratchRegistry::SetDword(kSettingsPath, L"EnableSnooze", 0);
  CMainFrame& frame = Start();
  const Options& options = frame.CurrentOptions();
  EXPECT_FALSE(options.shuffle);
  EXPECT_EQ(7, options.snoozeMinutes);
  EXPECT_EQ(L"", options.playlistName);
  EXPECT_FALSE(options.minimizeOnAlarm);
  EXPECT_FALSE(options.enableSnooze);
  // The default alarm stands in for the unreadable list; the unreadable name leaves no playlist.
  EXPECT_EQ(L"Rousely\nNext alarm set for 8:00\nNo playlist chosen: the built-in alarm will sound", Tip());
  // Nothing was repaired: the stored values are as they were.
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), ScratchRegistry::ReadRaw(kSettingsPath, L"Shuffle")->type);
}

TEST_F(FrameTest, EnableAlarmSwitchesOffAndOnAgain) {
  CMainFrame& frame = Start();
  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
  EXPECT_TRUE(m_boxes.calls.empty());
  EXPECT_EQ(0u, MenuState(ID_ENABLE_ALARM) & MF_CHECKED);
  EXPECT_EQ(DwordBytes(0), ScratchRegistry::ReadRaw(kSettingsPath, L"AlarmEnabled")->bytes);
  EXPECT_EQ(L"Rousely\nAlarm disabled", Tip());
  EXPECT_EQ('R', IconShown());
  EXPECT_FALSE(frame.AlarmEnabled());

  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
  EXPECT_EQ(static_cast<UINT>(MF_CHECKED), MenuState(ID_ENABLE_ALARM) & MF_CHECKED);
  EXPECT_EQ(DwordBytes(1), ScratchRegistry::ReadRaw(kSettingsPath, L"AlarmEnabled")->bytes);
  EXPECT_EQ(L"Rousely\nNext alarm set for 8:00", Tip());
  EXPECT_EQ('G', IconShown());
}

TEST_F(FrameTest, EnableAlarmWhileSnoozingAsksFirst) {
  for (const int answer : {IDNO, IDYES}) {
    CMainFrame& frame = Start();
    SnoozeNow();
    m_boxes.calls.clear();
    m_boxes.answer = answer;
    frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
    ASSERT_EQ(1u, m_boxes.calls.size());
    EXPECT_EQ(L"Alarm is currently snoozing.  Are you sure you want to disable?", m_boxes.calls[0].text);
    EXPECT_EQ(L"Confirm", m_boxes.calls[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONQUESTION), m_boxes.calls[0].type);
    EXPECT_EQ(answer == IDNO, frame.AlarmEnabled());
    EXPECT_EQ(answer == IDNO ? static_cast<UINT>(MF_CHECKED) : 0u, MenuState(ID_ENABLE_ALARM) & MF_CHECKED);
    EXPECT_TRUE(frame.Snoozing());  // switching off leaves the snooze pending but silent
    Stop();
    ScratchRegistry::SetDword(kSettingsPath, L"AlarmEnabled", 1);
  }
}

TEST_F(FrameTest, ExitChosenWhileATestAnswersAQuestionKeepsTheFrameUntilItReturns) {
  CMainFrame& frame = Start();
  SnoozeNow();
  fw::SetMessageBoxHandler([&](HWND, const std::wstring&, const std::wstring&, UINT) {
    frame.SendMessage(WM_CLOSE);  // Exit from the tray menu while the question is up
    EXPECT_TRUE(::IsWindow(m_frameWindow)) << "the frame went while its handler still ran";
    return IDNO;
  });
  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
  EXPECT_TRUE(frame.AlarmEnabled());  // the answer was still applied to a living frame
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return !::IsWindow(m_frameWindow); }, 5000));
}

TEST_F(FrameTest, CancelSnoozeIsGreyedUnlessSnoozing) {
  CMainFrame& frame = Start();
  HMENU popup = ::GetSubMenu(frame.Tray().m_menu.GetSafeHmenu(), 0);
  frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  EXPECT_TRUE(::GetMenuState(popup, ID_CANCEL_SNOOZE, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(::GetMenuState(popup, ID_CONFIGURE, MF_BYCOMMAND) & MF_GRAYED);

  m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 38));
  SnoozeNow();  // until 6:45
  EXPECT_EQ(L"Rousely\nSnoozing until 6:45", Tip());
  frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
  EXPECT_FALSE(::GetMenuState(popup, ID_CANCEL_SNOOZE, MF_BYCOMMAND) & MF_GRAYED);

  frame.SendMessage(WM_COMMAND, ID_CANCEL_SNOOZE);
  EXPECT_FALSE(frame.Snoozing());
  EXPECT_EQ(L"Rousely\nNext alarm set for 8:00", Tip());
  // A cancelled snooze no longer rings.
  m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 45));
  frame.CheckDue();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
}

TEST_F(FrameTest, CheckDuePostsOncePerRingingMinute) {
  ScratchRegistry::SetRaw(
      kSettingsPath, L"Alarms", REG_BINARY,
      AlarmBytes({AlarmEntry(7, 0, 0x3e, true), AlarmEntry(7, 0, 0x02, true), AlarmEntry(8, 0, 0x02, true)}));
  CMainFrame& frame = Start();
  TakePosted(frame.m_hWnd, WM_ALARM_DUE);
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 0));
  frame.CheckDue();
  EXPECT_EQ(1, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  frame.CheckDue();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE)) << "both 7:00 alarms moved behind";

  // Snooze and alarm in the same minute ring once.
  m_clock.SetLocalTime(LocalTimeOn(Tue, 6, 53));
  SnoozeNow();  // until 7:00
  m_clock.SetLocalTime(LocalTimeOn(Tue, 7, 0));
  frame.CheckDue();
  EXPECT_EQ(1, TakePosted(frame.m_hWnd, WM_ALARM_DUE));

  // Nothing rings while the alarm is switched off (from the tray menu), snooze included.
  m_clock.SetLocalTime(LocalTimeOn(Tue, 7, 10));
  SnoozeNow();  // until 7:17
  m_boxes.answer = IDYES;  // "Alarm is currently snoozing. Are you sure?"
  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
  ASSERT_FALSE(frame.AlarmEnabled());
  ASSERT_TRUE(frame.Snoozing());
  m_clock.SetLocalTime(LocalTimeOn(Tue, 7, 17));
  frame.CheckDue();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  m_clock.SetLocalTime(LocalTimeOn(Wed, 7, 0));
  frame.CheckDue();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
}

TEST_F(FrameTest, SnoozeFromLateEveningRingsAfterMidnight) {
  ScratchRegistry::SetDword(kSettingsPath, L"SnoozeTime", 10);
  m_clock.SetLocalTime(LocalTimeOn(Mon, 23, 55));
  CMainFrame& frame = Start();
  SnoozeNow();
  EXPECT_EQ(L"Rousely\nSnoozing until 0:05", Tip());
  m_clock.SetLocalTime(LocalTimeOn(Mon, 23, 59));
  frame.CheckDue();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  m_clock.SetLocalTime(LocalTimeOn(Tue, 0, 5));
  frame.CheckDue();
  EXPECT_EQ(1, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
}

TEST_F(FrameTest, MissedAlarmDoesNotSilenceTheLaterOnes) {
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY,
                          AlarmBytes({AlarmEntry(7, 0, 0x02, true), AlarmEntry(12, 0, 0x02, true)}));
  CMainFrame& frame = Start();
  m_clock.SetLocalTime(LocalTimeOn(Mon, 9, 30));  // the computer slept through 7:00
  frame.CheckDue();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  m_clock.SetLocalTime(LocalTimeOn(Mon, 12, 0));
  frame.CheckDue();
  EXPECT_EQ(1, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
}

TEST_F(FrameTest, TheCheckComesAtTheAlarmsMinuteAndOtherwiseEveryFiveMinutes) {
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({AlarmEntry(7, 0, 0x02, true)}));
  m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 59, 30));
  CMainFrame& frame = Start();
  const auto at = [this](int hour, int minute) { return FromLocal(m_clock.Zone(), LocalTimeOn(Mon, hour, minute)); };
  // First check done, the next one at the alarm's minute.
  EXPECT_EQ(at(7, 0), frame.Timers().At(kMinuteCheckTimer));
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  m_clock.Advance(std::chrono::seconds(29));
  RunMinuteChecks();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
  m_clock.Advance(std::chrono::seconds(1));  // 7:00:00
  ASSERT_TRUE(WaitForCheckPosting(WM_ALARM_DUE));
  // Nothing more today: the idle program looks again five minutes on, not every minute.
  EXPECT_EQ(at(7, 5), frame.Timers().At(kMinuteCheckTimer));
  m_clock.Advance(std::chrono::seconds(60));  // 7:01
  RunMinuteChecks();
  EXPECT_EQ(at(7, 5), frame.Timers().At(kMinuteCheckTimer)) << "no check at 7:01";
  m_clock.Advance(std::chrono::seconds(240));  // 7:05
  RunMinuteChecks();
  EXPECT_EQ(at(7, 10), frame.Timers().At(kMinuteCheckTimer)) << "the 7:05 check ran";
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE)) << "the lone alarm does not ring twice";
}

TEST_F(FrameTest, AnAlarmMadeForTheNextMinutesBringsTheCheckForwardAndRingsAtItsMinute) {
  m_clock.SetLocalTime(LocalTimeOn(Mon, 6, 58, 10));
  CMainFrame& frame = Start();
  const auto at = [this](int hour, int minute) { return FromLocal(m_clock.Zone(), LocalTimeOn(Mon, hour, minute)); };
  EXPECT_EQ(at(7, 3), frame.Timers().At(kMinuteCheckTimer)) << "no alarm yet";
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({AlarmEntry(7, 0, 0x02, true)}));
  frame.SendMessage(WM_SETTINGS_CHANGED);
  EXPECT_EQ(at(7, 0), frame.Timers().At(kMinuteCheckTimer));
  m_clock.Advance(std::chrono::seconds(110));  // 7:00:00
  ASSERT_TRUE(WaitForCheckPosting(WM_ALARM_DUE)) << "rang at its minute";
}

// The window timer counts real time: when the clock moves against it (set, or the computer
// slept), it is armed afresh for what is left, or the alarm would come when the old count ran out.
TEST_F(FrameTest, AClockSetOrASleepArmsTheWindowTimerAfreshForWhatIsLeft) {
  ScratchRegistry::SetDword(kSettingsPath, L"SnoozeTime", 1);
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 0, 30));
  CMainFrame& frame = Start();
  SnoozeNow();  // rings at 7:01:30, the earliest deadline
  RunMinuteChecks();
  ASSERT_EQ(std::optional<UINT>(60 * 1000), frame.Timers().ArmedElapse());
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 1, 20));
  frame.SendMessage(WM_TIMECHANGE);
  EXPECT_EQ(std::optional<UINT>(10 * 1000), frame.Timers().ArmedElapse()) << "after the clock was set";
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 1));
  frame.SendMessage(WM_TIMECHANGE);
  EXPECT_EQ(std::optional<UINT>(30 * 1000), frame.Timers().ArmedElapse()) << "after the clock was set back";
  m_clock.SleepFor(std::chrono::seconds(25));  // 7:01:25, with no time awake gone by
  frame.SendMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
  EXPECT_EQ(std::optional<UINT>(5 * 1000), frame.Timers().ArmedElapse()) << "after a sleep";
}

TEST_F(FrameTest, DestroyingTheFrameStopsItsTimerAtOnce) {
  CMainFrame& frame = Start();
  ASSERT_TRUE(frame.Timers().ArmedDelay().has_value());
  ASSERT_TRUE(m_clock.Watched());
  frame.DestroyWindow();
  // Time moving on after the end asks nothing of a frame that is gone.
  EXPECT_FALSE(m_clock.Watched());
}

// What the tray icon does by itself, on a tray of the test's own beside the frame's.
class OwnTrayTest : public FrameTest {
 protected:
  void InstallOwnTray() {
    m_ownTray.Install(nullptr, WM_APP + 99, L"Rousely", ::LoadIconW(nullptr, IDI_APPLICATION), IDI_TRAY_ICON_ID, FALSE,
                      nullptr, nullptr, 0, 10);
  }
  CSystemTray m_ownTray;
};

TEST_F(OwnTrayTest, TrayMenuCheckQueryLeavesTheMark) {
  Start();
  InstallOwnTray();
  ::CheckMenuItem(m_ownTray.m_menu.GetSafeHmenu(), ID_ENABLE_ALARM, MF_BYCOMMAND | MF_CHECKED);
  EXPECT_EQ(static_cast<UINT>(MF_CHECKED), m_ownTray.IsItemChecked(ID_ENABLE_ALARM, 0));
  EXPECT_EQ(static_cast<UINT>(MF_CHECKED),
            ::GetMenuState(m_ownTray.m_menu.GetSafeHmenu(), ID_ENABLE_ALARM, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(0xFFFFFFFFu, m_ownTray.IsItemChecked(4242, 0));
}

TEST_F(OwnTrayTest, TooltipIsCutAt127Characters) {
  Start();
  InstallOwnTray();
  const std::wstring longTip(200, L'x');
  EXPECT_TRUE(m_ownTray.ChangeTip(longTip.c_str()));
  EXPECT_EQ(std::wstring(127, L'x'), Tip());
}

TEST_F(FrameTest, IconComesBackAfterTheTaskbarIsRebuilt) {
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 8));
  CMainFrame& frame = Start();
  SnoozeNow();
  EXPECT_EQ(L"Rousely\nSnoozing until 7:15", Tip());
  // A new taskbar has none of the old icons.
  NOTIFYICONDATAW gone = frame.Tray().m_iconData;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
  m_shell.calls.clear();
  SendToTray(WM_TASKBARCREATED);
  // Added by its GUID, then the version asked for again: the new taskbar knows neither.
  ASSERT_EQ(2u, m_shell.calls.size());
  EXPECT_EQ(static_cast<DWORD>(NIM_ADD), m_shell.calls[0].message);
  EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_GUID), m_shell.calls[0].flags);
  EXPECT_EQ(L"Rousely\nSnoozing until 7:15", m_shell.calls[0].tip);
  EXPECT_TRUE(m_shell.calls[0].result);
  EXPECT_EQ(static_cast<DWORD>(NIM_SETVERSION), m_shell.calls[1].message);
  EXPECT_EQ(static_cast<UINT>(NOTIFYICON_VERSION_4), m_shell.calls[1].infoTimeout);
}

// The shell gone, a "TaskbarCreated" comes before any taskbar can take the icon (another program
// sent it, or the shell was not ready): the re-add is refused. The next taskbar still gets it.
TEST_F(FrameTest, IconRefusedByAnUnreadyTaskbarComesBackWithTheNext) {
  CMainFrame& frame = Start();
  NOTIFYICONDATAW gone = frame.Tray().m_iconData;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
  m_shell.refuseAdds = 1;
  m_shell.calls.clear();
  SendToTray(WM_TASKBARCREATED);
  ASSERT_FALSE(m_shell.calls.empty());
  EXPECT_FALSE(m_shell.calls.back().result);
  EXPECT_FALSE(TrayIconPresent(frame.m_hWnd, IDI_TRAY_ICON_ID));
  // Changes made meanwhile go into the record and come up with the icon.
  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);

  m_shell.calls.clear();
  SendToTray(WM_TASKBARCREATED);
  ASSERT_FALSE(m_shell.calls.empty()) << "the icon was given up after one refused re-add";
  EXPECT_EQ(static_cast<DWORD>(NIM_ADD), m_shell.calls[0].message);
  EXPECT_TRUE(m_shell.calls[0].result);
  EXPECT_EQ(L"Rousely\nAlarm disabled", m_shell.calls[0].tip);
  EXPECT_TRUE(TrayIconPresent(frame.m_hWnd, IDI_TRAY_ICON_ID));

  // Removed for good (the user logs off), it stays away whatever taskbar comes.
  frame.SendMessage(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_FALSE(TrayIconPresent(frame.m_hWnd, IDI_TRAY_ICON_ID));
  m_shell.calls.clear();
  SendToTray(WM_TASKBARCREATED);
  EXPECT_TRUE(m_shell.calls.empty());
}

TEST_F(FrameTest, WorkAreaChangeKeepsTheIconUpToDate) {
  CMainFrame& frame = Start();
  m_shell.calls.clear();
  SendToTray(WM_SETTINGCHANGE, SPI_SETWORKAREA);
  ASSERT_FALSE(m_shell.calls.empty());
  EXPECT_EQ(static_cast<DWORD>(NIM_ADD), m_shell.calls[0].message);
  EXPECT_TRUE(m_shell.calls.back().result) << "the icon was lost after a work-area change";
  // Later changes still reach the shell.
  m_shell.calls.clear();
  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
  ASSERT_FALSE(m_shell.calls.empty());
  for (const ShellCall& call : m_shell.calls) EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), call.message);
  EXPECT_EQ(L"Rousely\nAlarm disabled", Tip());

  m_shell.calls.clear();
  SendToTray(WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER);
  EXPECT_TRUE(m_shell.calls.empty());
}

TEST_F(FrameTest, DestroyingTheFrameRemovesTheIcon) {
  CMainFrame& frame = Start();
  m_shell.calls.clear();
  frame.DestroyWindow();
  ASSERT_FALSE(m_shell.calls.empty());
  EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), m_shell.calls.back().message);
}

TEST_F(FrameTest, AnExtraFrameHasNoAlarmClockAndRingsNothing) {
  CMainFrame& frame = Start();
  frame.SendMessage(WM_COMMAND, ID_FILE_NEW_FRAME);
  auto* app = static_cast<CChimewakeApp*>(fw::GetApp());
  ASSERT_EQ(1u, app->m_frameWindows.size());
  bool rang = false;
  ModalScript guard;
  guard.Then([&] {
    if (HWND wakeUp = FindVisibleDialog(L"WAKE UP")) {
      rang = true;
      ::PostMessageW(wakeUp, WM_COMMAND, IDC_STOP, 0);
    }
    return true;
  });
  guard.Start();
  ::SendMessageW(app->m_frameWindows[0], WM_ALARM_DUE, 0, 0);
  ::SendMessageW(app->m_frameWindows[0], WM_COMMAND, ID_TEST_LAUNCH, 0);
  EXPECT_FALSE(rang) << "a frame of the New Frame command rang";
  ::DestroyWindow(app->m_frameWindows[0]);
  app->m_frameWindows.clear();
}

TEST_F(FrameTest, NewFrameMakesAFewFramesNotHundreds) {
  CMainFrame& frame = Start();
  auto* app = static_cast<CChimewakeApp*>(fw::GetApp());
  for (int i = 0; i < 20; ++i) frame.SendMessage(WM_COMMAND, ID_FILE_NEW_FRAME);
  EXPECT_EQ(8u, app->m_frameWindows.size());
  // A closed one makes room for another.
  ::DestroyWindow(app->m_frameWindows[0]);
  frame.SendMessage(WM_COMMAND, ID_FILE_NEW_FRAME);
  EXPECT_EQ(8u, app->m_frameWindows.size());
  for (HWND window : app->m_frameWindows) EXPECT_TRUE(::IsWindow(window));
  for (HWND window : app->m_frameWindows) ::DestroyWindow(window);
  app->m_frameWindows.clear();
}

TEST_F(FrameTest, ExitClosesTheExtraFramesFirst) {
  CMainFrame& frame = Start();
  frame.SendMessage(WM_COMMAND, ID_FILE_NEW_FRAME);
  auto* app = static_cast<CChimewakeApp*>(fw::GetApp());
  ASSERT_EQ(1u, app->m_frameWindows.size());
  HWND extra = app->m_frameWindows[0];
  EXPECT_TRUE(::IsWindowVisible(extra));
  HMENU menu = ::GetMenu(extra);
  EXPECT_EQ(static_cast<UINT>(-1), ::GetMenuState(menu, ID_APP_EXIT, MF_BYCOMMAND));
  wchar_t text[32] = {};
  ::GetMenuStringW(menu, ID_FILE_CLOSE, text, 32, MF_BYCOMMAND);
  EXPECT_STREQ(L"&Close", text);
  // The main frame keeps its Exit.
  EXPECT_NE(static_cast<UINT>(-1), ::GetMenuState(frame.GetMenu(), ID_APP_EXIT, MF_BYCOMMAND));

  frame.SendMessage(WM_CLOSE);
  EXPECT_FALSE(::IsWindow(extra));
  app->m_frameWindows.clear();
}

// ---- Exit while something modal is up -----------------------------------------------------

// Every value of the settings key and of the Run key, to show that nothing was written.
std::vector<std::pair<std::wstring, std::optional<RawValue>>> StoredSettings() {
  std::vector<std::pair<std::wstring, std::optional<RawValue>>> values;
  if (ScratchRegistry::KeyExists(kSettingsPath))
    for (const std::wstring& name : ScratchRegistry::ValueNamesInOrder(kSettingsPath))
      values.emplace_back(name, ScratchRegistry::ReadRaw(kSettingsPath, name));
  if (ScratchRegistry::KeyExists(kRunPath))
    for (const std::wstring& name : ScratchRegistry::ValueNamesInOrder(kRunPath))
      values.emplace_back(L"Run\\" + name, ScratchRegistry::ReadRaw(kRunPath, name));
  return values;
}

HWND VisibleWindow(const wchar_t* title) { return FindVisibleDialog(title); }

// Posts a click of a dialog's button, so that its handler runs from the loop, not from the step.
void PostClick(HWND dialog, int id) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

class ExitWhileModal : public FrameTest {
 protected:
  // Runs the steps; the last one finds `title` up and chooses Exit as the tray menu does. Then
  // the frame must be gone within 2 s, with every box and dialog gone too and nothing written.
  void ExitWhenShown(ModalScript& script, const wchar_t* title, const std::function<void()>& open) {
    DWORD exitAt = 0;
    script
        .Then([&] {
          if (!VisibleWindow(title)) return false;
          m_before = StoredSettings();
          exitAt = ::GetTickCount();
          ::PostMessageW(m_frameWindow, WM_COMMAND, ID_APP_EXIT, 0);
          return true;
        })
        .Finally([&] {
          // Timed out: end whatever is up, so the test ends and fails instead of hanging.
          if (HWND window = VisibleWindow(title)) ::EndDialog(window, IDCANCEL);
          if (::IsWindow(m_frameWindow)) ::PostMessageW(m_frameWindow, WM_CLOSE, 0, 0);
          return true;
        });
    script.Start(std::chrono::seconds(10));
    open();
    const bool gone = fw::PumpMessagesUntil([&] { return !::IsWindow(m_frameWindow); }, 10000);
    const DWORD elapsed = ::GetTickCount() - exitAt;
    EXPECT_FALSE(script.TimedOut()) << "step " << script.FailedStep() << " never happened";
    EXPECT_TRUE(gone);
    EXPECT_LT(elapsed, 2000u) << "Exit took " << elapsed << " ms";
    EXPECT_EQ(nullptr, VisibleWindow(title));
    EXPECT_EQ(nullptr, VisibleWindow(L"Configure Alarms"));
    EXPECT_EQ(m_before, StoredSettings()) << "something was written on the way out";
    m_frame = nullptr;
  }

  RealMessageBoxes m_realBoxes;  // ended by the close request as a user would see them end
  std::vector<std::pair<std::wstring, std::optional<RawValue>>> m_before;
};

TEST_F(ExitWhileModal, TheFirstRunsITunesErrorBox) {
  ScratchRegistry::SetDword(kSettingsPath, L"BeenRun", 0);
  ModalScript script;
  // Start() runs the first Configure, whose "iTunes Error" box comes before the dialog shows.
  ExitWhenShown(script, L"iTunes Error", [&] {
    m_frame = new CMainFrame(m_clock, m_input);
    ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | fw::FWS_ADDTOTITLE));
    m_frameWindow = m_frame->m_hWnd;
    m_frame->StartUp();
  });
  EXPECT_EQ(std::optional<RawValue>(RawValue{REG_DWORD, DwordBytes(0)}),
            ScratchRegistry::ReadRaw(kSettingsPath, L"BeenRun"));
}

TEST_F(ExitWhileModal, TheConfigurationDialog) {
  CMainFrame& frame = Start();
  ModalScript script;
  script.Then([&] {
    if (HWND error = VisibleWindow(L"iTunes Error")) PostClick(error, IDOK);
    return VisibleWindow(L"Configure Alarms") != nullptr;
  });
  ExitWhenShown(script, L"Configure Alarms", [&] { frame.SendMessage(WM_COMMAND, ID_CONFIGURE); });
}

// Pause Alarms Until's question: Exit ends it as cancelled, and no pause is kept.
TEST_F(ExitWhileModal, ThePauseQuestion) {
  CMainFrame& frame = Start();
  ModalScript script;
  ExitWhenShown(script, L"Pause Alarms", [&] { frame.SendMessage(WM_COMMAND, ID_PAUSE_ALARMS); });
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kSettingsPath, L"PausedUntil").has_value());
}

// The tray menu opened over the dialog runs the innermost loop: Exit ends it too.
TEST_F(ExitWhileModal, TheTrayMenuOverTheConfigurationDialog) {
  CMainFrame& frame = Start();
  ModalScript script;
  script
      .Then([&] {
        if (HWND error = VisibleWindow(L"iTunes Error")) PostClick(error, IDOK);
        if (!VisibleWindow(L"Configure Alarms")) return false;
        const TrayCallbackParams menu = TrayCallback(frame.Tray(), MenuEvent(frame.Tray()), {200, 150});
        ::PostMessageW(m_frameWindow, WM_TRAY_CALLBACK, menu.wParam, menu.lParam);
        return true;
      })
      .Then([] {
        const HWND menu = ::FindWindowW(L"#32768", nullptr);
        return menu && ::IsWindowVisible(menu);
      })
      .Finally([] { return ::EndMenu(), true; });
  ExitWhenShown(script, L"Configure Alarms", [&] { frame.SendMessage(WM_COMMAND, ID_CONFIGURE); });
}

// Steps that answer the dialog's first "iTunes Error" box, then click one of its buttons.
void ClickInTheDialogOnceItShows(ModalScript& script, int id) {
  auto config = std::make_shared<HWND>(nullptr);
  script
      .Then([config] {
        if (HWND error = VisibleWindow(L"iTunes Error")) PostClick(error, IDOK);
        return (*config = VisibleWindow(L"Configure Alarms")) != nullptr && !VisibleWindow(L"iTunes Error");
      })
      .Then([config, id] {
        PostClick(*config, id);
        return true;
      });
}

TEST_F(ExitWhileModal, RefreshsITunesErrorBox) {
  CMainFrame& frame = Start();
  ModalScript script;
  ClickInTheDialogOnceItShows(script, IDC_REFRESH);
  ExitWhenShown(script, L"iTunes Error", [&] { frame.SendMessage(WM_COMMAND, ID_CONFIGURE); });
}

TEST_F(ExitWhileModal, DeletesQuestion) {
  CMainFrame& frame = Start();
  ModalScript script;
  ClickInTheDialogOnceItShows(script, IDC_DELETE);
  ExitWhenShown(script, L"Confirm", [&] { frame.SendMessage(WM_COMMAND, ID_CONFIGURE); });
}

TEST_F(ExitWhileModal, EnableAlarmsQuestionWhileSnoozing) {
  CMainFrame& frame = Start();
  SnoozeNow();
  ModalScript script;
  ExitWhenShown(script, L"Confirm", [&] { frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM); });
}

TEST_F(ExitWhileModal, TheWakeUpDialog) {
  CMainFrame& frame = Start();
  ModalScript script;
  ExitWhenShown(script, L"WAKE UP", [&] { frame.SendMessage(WM_COMMAND, ID_SHOW_SNOOZE); });
}

TEST_F(ExitWhileModal, TheAboutBox) {
  CMainFrame& frame = Start();
  ModalScript script;
  ExitWhenShown(script, L"About Rousely", [&] { frame.SendMessage(WM_COMMAND, ID_APP_ABOUT); });
}

// The frame's one timer fires inside any modal loop: a snooze that falls due while a box of the
// program waits for its answer rings, and the WAKE UP window shows with the box still up.
TEST_F(FrameTest, ASnoozeThatFallsDueWhileABoxIsUpRingsWithTheBoxStillUp) {
  RealMessageBoxes realBoxes;
  ScratchRegistry::SetDword(kSettingsPath, L"SnoozeTime", 1);
  m_clock.SetLocalTime(LocalTimeOn(Mon, 7, 0, 30));
  CMainFrame& frame = Start();
  SnoozeNow();
  const std::optional<UtcMs> snoozeAt = frame.SnoozeUntil();
  ASSERT_TRUE(snoozeAt);
  // To a moment before the snooze: the window timer is armed for that moment, in real time.
  m_clock.Advance(std::chrono::milliseconds(*snoozeAt - 200 - m_clock.UtcNow()));
  RunMinuteChecks();
  ASSERT_EQ(200, frame.Timers().ArmedDelay());
  bool rangWithTheBoxUp = false;
  ModalScript script;
  script
      .Then([&] {
        if (!VisibleWindow(L"Confirm")) return false;
        // The snooze's instant comes while the box is up. The clock is set without telling the
        // frame: only the window timer's own firing, inside the box's loop, can find it due.
        m_clock.SetUtc(*snoozeAt);
        return true;
      })
      .Then([&] {
        const HWND box = VisibleWindow(L"Confirm");
        const HWND wakeUp = frame.WakeUpWindow();
        if (!box || !wakeUp || !::IsWindowVisible(wakeUp)) return false;
        rangWithTheBoxUp = true;
        PostClick(box, IDNO);
        return true;
      });
  script.Start(std::chrono::seconds(10));
  // "Alarm is currently snoozing..." asks, in a loop of its own, until the script answers.
  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
  EXPECT_FALSE(script.TimedOut()) << "step " << script.FailedStep();
  EXPECT_TRUE(rangWithTheBoxUp);
  EXPECT_TRUE(frame.AlarmEnabled()) << "answered No";
  ASSERT_NE(nullptr, frame.WakeUpWindow()) << "the ringing outlives the box";
  ::PostMessageW(frame.WakeUpWindow(), WM_COMMAND, IDC_STOP, 0);
  EXPECT_TRUE(fw::PumpMessagesUntil([&] { return Settled(); }, 30000));
}

// A second Configure while the first one's "iTunes Error" box is up makes no second dialog.
TEST_F(FrameTest, ConfigureDuringTheDialogsFirstBoxMakesOneDialog) {
  RealMessageBoxes realBoxes;
  CMainFrame& frame = Start();
  ModalScript script;
  script
      .Then([&] {
        if (!VisibleWindow(L"iTunes Error")) return false;
        frame.SendMessage(WM_COMMAND, ID_CONFIGURE);  // a tray double click meanwhile
        return true;
      })
      .Then([&] {
        if (HWND error = VisibleWindow(L"iTunes Error")) PostClick(error, IDOK);
        return VisibleWindow(L"Configure Alarms") != nullptr;
      });
  script.Start(std::chrono::seconds(10));
  frame.SendMessage(WM_COMMAND, ID_CONFIGURE);
  fw::PumpMessagesUntil([&] { return script.Done(); }, 10000);
  EXPECT_FALSE(script.TimedOut()) << "step " << script.FailedStep();
  int dialogs = 0;
  for (HWND window : TopLevelWindowsOf(::GetCurrentProcessId())) {
    wchar_t text[64] = {};
    ::GetWindowTextW(window, text, 64);
    if (std::wstring(text) == L"Configure Alarms") ++dialogs;
  }
  EXPECT_EQ(1, dialogs);
}

// ---- Failures that used to pass in silence ---------------------------------------------------

TEST_F(FrameTest, EnableAlarmTellsWhenTheSwitchCannotBeRemembered) {
  CMainFrame& frame = Start();
  m_registry.DenyWrites(kSettingsPath);
  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
  ASSERT_EQ(1u, m_boxes.calls.size());
  EXPECT_EQ(L"\"AlarmEnabled\": " + SystemMessage(ERROR_ACCESS_DENIED), m_boxes.calls[0].text);
  EXPECT_EQ(L"Rousely", m_boxes.calls[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONWARNING), m_boxes.calls[0].type);
  // The switch still holds for this run.
  EXPECT_FALSE(frame.AlarmEnabled());
  EXPECT_EQ(0u, MenuState(ID_ENABLE_ALARM) & MF_CHECKED);
  EXPECT_EQ(L"Rousely\nAlarm disabled", Tip());
  EXPECT_EQ(DwordBytes(1), ScratchRegistry::ReadRaw(kSettingsPath, L"AlarmEnabled")->bytes);
}

TEST_F(FrameTest, OneUnwritableDefaultDoesNotStopTheOthersOrTheRunKey) {
  ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Brackenfold");
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kRunPath.c_str());
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kRunPath.c_str());
  ScratchRegistry::SetDword(kSettingsPath, L"BeenRun", 1);
  {
    RegistryWriteRecorder writes;
    writes.FailSetOf(L"Playlist");  // the very first default
    Start();
  }
  EXPECT_EQ(std::nullopt, ScratchRegistry::ReadRaw(kSettingsPath, L"Playlist"));
  for (const wchar_t* name : {L"Alarms", L"PlaylistName", L"Shuffle", L"SnoozeTime", L"AlarmEnabled"})
    EXPECT_TRUE(ScratchRegistry::ReadRaw(kSettingsPath, name)) << name;
  EXPECT_TRUE(ScratchRegistry::KeyExists(kRunPath));
  // The playlist that could not be written is none chosen.
  EXPECT_EQ(L"Rousely\nNext alarm set for 8:00\nNo playlist chosen: the built-in alarm will sound", Tip());
}

TEST_F(FrameTest, RefusedFirstAddIsTriedAgain) {
  struct Case {
    const char* label;
    int refused;                 // adds the shell refuses, the first one included
    std::vector<UINT> retries;   // what reaches the tray afterwards, in order
  };
  const UINT timer = WM_TIMER, taskbar = WM_TASKBARCREATED;
  const Case cases[] = {
      // A busy shell refuses the add by GUID and the one by window and id alike.
      {"a taskbar appears", 2, {taskbar}},
      {"the timer, twice", 4, {timer, timer}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    m_shell.refuseAdds = c.refused;
    CMainFrame& frame = Start();
    ASSERT_FALSE(m_shell.calls.empty());
    EXPECT_FALSE(m_shell.calls.front().result);
    EXPECT_TRUE(frame.Tray().m_bIconRemoved);
    // Changes made meanwhile go into the record and come up with the icon.
    frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
    for (UINT message : c.retries) {
      if (message == WM_TIMER)
        SendToTray(WM_TIMER, CSystemTray::kAddRetryTimer);
      else
        SendToTray(message);
    }
    const std::vector<ShellCall> adds = m_shell.Calls(NIM_ADD);
    ASSERT_FALSE(adds.empty());
    const ShellCall& last = adds.back();
    EXPECT_TRUE(last.result);
    EXPECT_EQ(L"Rousely\nAlarm disabled", last.tip);
    EXPECT_TRUE(last.ByGuid()) << "a busy shell cost the icon its GUID";
    EXPECT_FALSE(frame.Tray().m_bIconRemoved);
    EXPECT_TRUE(TrayIconPresent(frame.m_hWnd, IDI_TRAY_ICON_ID));
    // Once shown, a later taskbar brings it back as any shown icon (here the shell still has
    // it, so the add is refused and the icon brought up to date instead).
    m_shell.calls.clear();
    SendToTray(WM_TASKBARCREATED);
    ASSERT_FALSE(m_shell.calls.empty());
    EXPECT_EQ(static_cast<DWORD>(NIM_ADD), m_shell.calls.front().message);
    EXPECT_TRUE(m_shell.calls.back().result);
    Stop();
    ScratchRegistry::SetDword(kSettingsPath, L"AlarmEnabled", 1);
    m_shell.calls.clear();
  }
}

}  // namespace
