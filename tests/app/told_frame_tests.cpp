// The frame on a real message loop: Configure while the dialog is open, the missing playlist as
// a problem before the alarm, and skipping the next alarm from the tray menu.
#include "FrameFixture.h"

#include <commctrl.h>

#include <string>

#include "alarm/DayNames.h"

namespace {

HWND ConfigDialog() { return FindVisibleDialog(L"Configure Alarms"); }

int AlarmCount(HWND dialog) {
  return static_cast<int>(::SendDlgItemMessageW(dialog, IDC_ALARM_LIST, CB_GETCOUNT, 0, 0));
}

// A Configure (the icon's double click, the menu's item) while the dialog is open brings it up
// and keeps what the user was editing; once closed, the next Configure shows the stored settings.
TEST_F(FrameTest, ConfigureWhileTheDialogIsOpenKeepsTheEditsAndBringsItUp) {
  CMainFrame& frame = Start();
  frame.SendMessage(WM_COMMAND, ID_CONFIGURE);
  const HWND dialog = ConfigDialog();
  ASSERT_NE(nullptr, dialog);
  const int stored = AlarmCount(dialog);
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADD, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDC_ADD)));
  ASSERT_EQ(stored + 1, AlarmCount(dialog));

  // Another window of the user's comes to the front meanwhile.
  const HWND other = ::CreateWindowExW(0, L"STATIC", L"Other", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                       nullptr, nullptr, nullptr);
  ::SetForegroundWindow(other);
  fw::PumpMessagesUntil([&] { return ::GetForegroundWindow() == other; }, 2000);

  for (const bool fromTheIcon : {true, false}) {
    if (fromTheIcon) {
      // Version 4 reports each click of the double click as a selection.
      const TrayCallbackParams click = TrayCallback(frame.Tray(), frame.Tray().m_bVersion4 ? NIN_SELECT : WM_LBUTTONDBLCLK);
      frame.SendMessage(WM_TRAY_CALLBACK, click.wParam, click.lParam);
    } else {
      frame.SendMessage(WM_COMMAND, ID_CONFIGURE);
    }
    fw::PumpMessagesUntil([&] { return ::GetForegroundWindow() == dialog; }, 2000);
    EXPECT_EQ(dialog, ConfigDialog()) << fromTheIcon;
    EXPECT_EQ(stored + 1, AlarmCount(dialog)) << "the alarm just added was thrown away; " << fromTheIcon;
    EXPECT_EQ(dialog, ::GetForegroundWindow()) << fromTheIcon;
    ::SetForegroundWindow(other);
  }
  ::DestroyWindow(other);

  // Cancel: the next Configure starts again from what is stored.
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDCANCEL)));
  ASSERT_EQ(nullptr, ConfigDialog());
  frame.SendMessage(WM_COMMAND, ID_CONFIGURE);
  ASSERT_EQ(dialog, ConfigDialog());
  EXPECT_EQ(stored, AlarmCount(dialog));
}

// A profile where no playlist was ever picked: the warning, its line and one balloon, no playlist
// looked up; picking one (by name or by ids) ends the problem at the settings load.
TEST_F(FrameTest, NoPlaylistChosenIsAProblemBeforeTheAlarm) {
  const std::wstring line = L"No playlist chosen: the built-in alarm will sound";
  const std::wstring status = L"Rousely\nNext alarm set for 8:00";
  for (const bool byName : {true, false}) {
    SCOPED_TRACE(byName ? "chosen by name" : "chosen by ids");
    m_shell.calls.clear();
    m_preflight = FakePreflight{true, PlaylistState::kMissing, AudioOutput::kAudible};
    ScratchRegistry::SetString(kSettingsPath, L"PlaylistName", L"");
    ScratchRegistry::SetRaw(kSettingsPath, L"Playlist", REG_BINARY, {});  // as a first start stores it
    CMainFrame& frame = Start();
    EXPECT_EQ(std::vector<PreflightProblem>{PreflightProblem::kNoPlaylist}, frame.Problems());
    EXPECT_EQ(status + L"\n" + line, Tip());
    EXPECT_EQ('W', IconShown());
    EXPECT_EQ(std::vector<std::wstring>{line}, Balloons());
    EXPECT_EQ(0, m_preflight.playlistLookups) << "nothing to look for";

    // Still there at the next check: no second balloon.
    frame.RunPreflight();
    EXPECT_EQ(status + L"\n" + line, Tip());
    EXPECT_EQ(1u, Balloons().size());

    if (byName)
      ScratchRegistry::SetString(kSettingsPath, L"PlaylistName", L"Morning");
    else
      ScratchRegistry::SetRaw(kSettingsPath, L"Playlist", REG_BINARY, PlaylistIdsToBytes({1, 2, 3, 4}));
    m_preflight.playlist = PlaylistState::kFound;
    frame.SendMessage(WM_SETTINGS_CHANGED);
    EXPECT_TRUE(frame.Problems().empty());
    EXPECT_EQ(status, Tip());
    EXPECT_EQ('G', IconShown());
    EXPECT_EQ(1u, Balloons().size());
    Stop();
  }
}

class SkipTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // Tuesday's and Wednesday's 7:00, seen from Monday evening.
    ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({AlarmEntry(7, 0, 0x0c, true)}));
    m_clock.SetLocalTime(LocalTimeOn(Mon, 20, 0));
  }
  // The item as the tray menu shows it once it opens.
  struct Item {
    std::wstring text;
    bool grey = false, ticked = false;
  };
  Item SkipItem(CMainFrame& frame) {
    HMENU popup = ::GetSubMenu(frame.Tray().m_menu.GetSafeHmenu(), 0);
    frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
    wchar_t text[128] = {};
    ::GetMenuStringW(popup, ID_SKIP_NEXT_ALARM, text, 128, MF_BYCOMMAND);
    const UINT state = ::GetMenuState(popup, ID_SKIP_NEXT_ALARM, MF_BYCOMMAND);
    return {text, (state & MF_GRAYED) != 0, (state & MF_CHECKED) != 0};
  }
  static std::wstring Short(Day day) { return DayNames::Instance().m_shortNames[day]; }
  static std::wstring Next(Day day) {
    return L"Rousely\nNext alarm set for " + DayNames::Instance().m_fullNames[day] + L", 7:00";
  }
};

TEST_F(SkipTest, TheItemNamesTheNextAlarmSkipsItAndTakesItBack) {
  CMainFrame& frame = Start();
  Item item = SkipItem(frame);
  EXPECT_EQ(L"S&kip Next Alarm (" + Short(Tue) + L" 7:00)", item.text);
  EXPECT_FALSE(item.grey);
  EXPECT_FALSE(item.ticked);
  EXPECT_EQ(Next(Tue), Tip());

  frame.SendMessage(WM_COMMAND, ID_SKIP_NEXT_ALARM);
  item = SkipItem(frame);
  EXPECT_EQ(L"S&kip Next Alarm (" + Short(Tue) + L" 7:00)", item.text) << "it names the skip it takes back";
  EXPECT_FALSE(item.grey);
  EXPECT_TRUE(item.ticked);
  EXPECT_EQ(Next(Wed) + L"\nSkipped: " + Short(Tue) + L" 7:00", Tip());

  // Chosen again: the skip is taken back.
  frame.SendMessage(WM_COMMAND, ID_SKIP_NEXT_ALARM);
  item = SkipItem(frame);
  EXPECT_FALSE(item.ticked);
  EXPECT_EQ(L"S&kip Next Alarm (" + Short(Tue) + L" 7:00)", item.text);
  EXPECT_EQ(Next(Tue), Tip());
}

TEST_F(SkipTest, TheSkippedAlarmDoesNotRingAndTheNextOneDoes) {
  CMainFrame& frame = Start();
  frame.SendMessage(WM_COMMAND, ID_SKIP_NEXT_ALARM);
  TakePosted(frame.m_hWnd, WM_ALARM_DUE);

  m_clock.SetLocalTime(LocalTimeOn(Tue, 7, 0));
  frame.CheckDue();
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_DUE)) << "the skipped alarm rang";
  EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_ALARM_MISSED)) << "a skipped alarm is not missed";

  // Its occurrence passed: the skip has ended by itself and the item names the next one.
  m_clock.SetLocalTime(LocalTimeOn(Tue, 7, 1));
  frame.CheckDue();
  const Item item = SkipItem(frame);
  EXPECT_EQ(L"S&kip Next Alarm (" + Short(Wed) + L" 7:00)", item.text);
  EXPECT_FALSE(item.ticked);

  m_clock.SetLocalTime(LocalTimeOn(Wed, 7, 0));
  frame.CheckDue();
  EXPECT_EQ(1, TakePosted(frame.m_hWnd, WM_ALARM_DUE));
}

TEST_F(SkipTest, GreyWhileTheAlarmIsSwitchedOff) {
  CMainFrame& frame = Start();
  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
  ASSERT_FALSE(frame.AlarmEnabled());
  EXPECT_TRUE(SkipItem(frame).grey) << "it would offer an alarm that will not ring";
  frame.SendMessage(WM_COMMAND, ID_SKIP_NEXT_ALARM);
  frame.SendMessage(WM_COMMAND, ID_ENABLE_ALARM);
  ASSERT_TRUE(frame.AlarmEnabled());
  const Item item = SkipItem(frame);
  EXPECT_FALSE(item.grey);
  EXPECT_EQ(L"S&kip Next Alarm (" + Short(Tue) + L" 7:00)", item.text);
}

// Editing the skipped alarm clears the skip on disk at the same OK: edited back before a restart,
// the skip does not come back.
TEST_F(SkipTest, ASkipClearedByAnEditIsClearedOnDiskAtOnce) {
  CMainFrame& frame = Start();
  frame.SendMessage(WM_COMMAND, ID_SKIP_NEXT_ALARM);
  ASSERT_TRUE(ScratchRegistry::ReadRaw(kSettingsPath, L"SkipAlarm"));
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({AlarmEntry(7, 5, 0x0c, true)}));
  frame.SendMessage(WM_SETTINGS_CHANGED);
  EXPECT_FALSE(ScratchRegistry::ReadRaw(kSettingsPath, L"SkipAlarm"));
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({AlarmEntry(7, 0, 0x0c, true)}));
  Stop();
  CMainFrame& again = Start();
  EXPECT_FALSE(SkipItem(again).ticked);
  EXPECT_EQ(Next(Tue), Tip());
}

TEST_F(SkipTest, GreyWhenNothingIsDue) {
  ScratchRegistry::SetRaw(kSettingsPath, L"Alarms", REG_BINARY, AlarmBytes({AlarmEntry(7, 0, 0x0c, false)}));
  CMainFrame& frame = Start();
  const Item item = SkipItem(frame);
  EXPECT_EQ(L"S&kip Next Alarm", item.text);
  EXPECT_TRUE(item.grey);
  EXPECT_FALSE(item.ticked);
  // Sent anyway (a stray message): nothing is skipped.
  const std::wstring tip = Tip();
  frame.SendMessage(WM_COMMAND, ID_SKIP_NEXT_ALARM);
  EXPECT_FALSE(SkipItem(frame).ticked);
  EXPECT_EQ(tip, Tip());
}

}  // namespace
