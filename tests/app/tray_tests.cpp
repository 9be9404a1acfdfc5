// The notification-area icon as today's Windows knows it: a GUID identity with version 4
// callbacks, the window-and-id identity for a copy whose GUID the shell refuses, the menu and the
// default command from the mouse and the keyboard, balloons with the program's own icon, and the
// note a first start gives about where the icon is. Wine's shell ignores the GUID and has no
// keyboard focus on its icons: what the program asks for is checked through the shell seam, and
// the shell's keyboard callbacks are sent as the shell sends them.
#include "FrameFixture.h"

#include <chrono>

#include "support/ProcessWindows.h"

namespace {

using namespace std::chrono_literals;

const std::wstring kWhereTheIconIs =
    L"Rousely runs in the notification area. If its icon is hidden under the arrow (^) by the clock, drag it onto "
    L"the taskbar to keep it in view. Click it for your alarms.";

TEST_F(FrameTest, IconIsAddedByItsGuidAndAsksForVersionFour) {
  CMainFrame& frame = Start();
  const std::vector<ShellCall> adds = m_shell.Calls(NIM_ADD);
  ASSERT_EQ(1u, adds.size());
  EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_GUID), adds[0].flags);
  EXPECT_TRUE(adds[0].guid == CSystemTray::kIconGuid);
  EXPECT_EQ(static_cast<DWORD>(sizeof(NOTIFYICONDATAW)), adds[0].size);
  // The window and id still come along: the callbacks go to the frame, with the id in them.
  EXPECT_EQ(frame.m_hWnd, adds[0].window);
  EXPECT_EQ(static_cast<UINT>(IDI_TRAY_ICON_ID), adds[0].id);
  EXPECT_TRUE(adds[0].result);
  // The notification area's own size (16 pixels at 100 %).
  EXPECT_EQ(::GetSystemMetrics(SM_CXSMICON), IconWidth(adds[0].icon));

  const std::vector<ShellCall> versions = m_shell.Calls(NIM_SETVERSION);
  ASSERT_EQ(1u, versions.size());
  EXPECT_EQ(static_cast<UINT>(NOTIFYICON_VERSION_4), versions[0].infoTimeout);
  EXPECT_TRUE(versions[0].ByGuid());
  EXPECT_TRUE(versions[0].result);
  EXPECT_TRUE(frame.Tray().m_bVersion4);

  // Every later call names the icon by its GUID; the tooltip stays the standard one.
  m_shell.calls.clear();
  const_cast<CSystemTray&>(frame.Tray()).ChangeTip(L"Rousely\nAlarm disabled");
  const_cast<CSystemTray&>(frame.Tray()).ChangeIcon(IDI_RED);
  frame.ShowBalloon(L"Missed alarm at 7:00");
  ASSERT_EQ(3u, m_shell.calls.size());
  EXPECT_EQ(static_cast<UINT>(NIF_TIP | NIF_SHOWTIP | NIF_GUID), m_shell.calls[0].flags);
  EXPECT_EQ(::GetSystemMetrics(SM_CXSMICON), IconWidth(m_shell.calls[1].icon));
  for (const ShellCall& call : m_shell.calls) {
    EXPECT_TRUE(call.ByGuid()) << call.message;
    EXPECT_TRUE(call.result) << call.message;
  }
  // Wine's notification area shows it (it knows icons by window and id).
  EXPECT_TRUE(TrayIconPresent(frame.m_hWnd, IDI_TRAY_ICON_ID));
  m_shell.calls.clear();
  frame.DestroyWindow();
  ASSERT_FALSE(m_shell.calls.empty());
  EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), m_shell.calls.back().message);
  EXPECT_TRUE(m_shell.calls.back().ByGuid());
}

// Windows ties the GUID to the path of the program that first showed it: a portable copy moved
// elsewhere is refused it, and must still get an icon.
TEST_F(FrameTest, ACopyRefusedItsGuidKeepsItsIconByWindowAndId) {
  m_shell.refuseGuid = true;
  CMainFrame& frame = Start();
  const std::vector<ShellCall> adds = m_shell.Calls(NIM_ADD);
  ASSERT_EQ(2u, adds.size());
  EXPECT_TRUE(adds[0].ByGuid());
  EXPECT_FALSE(adds[0].result);
  EXPECT_FALSE(adds[1].ByGuid());
  EXPECT_TRUE(adds[1].result);
  EXPECT_FALSE(frame.Tray().m_bGuidIdentity);
  EXPECT_FALSE(frame.Tray().m_bIconRemoved);
  EXPECT_TRUE(TrayIconPresent(frame.m_hWnd, IDI_TRAY_ICON_ID));
  EXPECT_EQ(L"Rousely\nNext alarm set for 8:00", Tip());
  EXPECT_TRUE(frame.Tray().m_bVersion4);

  // From then on every call goes by window and id, a new taskbar's add included.
  m_shell.calls.clear();
  const_cast<CSystemTray&>(frame.Tray()).ChangeTip(L"Rousely\nAlarm disabled");
  frame.ShowBalloon(L"Missed alarm at 7:00");
  NOTIFYICONDATAW gone = frame.Tray().m_iconData;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &gone));
  frame.Tray().SendMessage(WM_TASKBARCREATED);
  ASSERT_FALSE(m_shell.calls.empty());
  for (const ShellCall& call : m_shell.calls) {
    EXPECT_FALSE(call.ByGuid()) << call.message;
    EXPECT_TRUE(call.result) << call.message;
  }
  EXPECT_TRUE(TrayIconPresent(frame.m_hWnd, IDI_TRAY_ICON_ID));
}

// What each callback does, in both layouts: version 4 (today's shells) and the older one, which
// a shell that refuses the version keeps.
TEST_F(FrameTest, CallbacksOpenTheConfigurationOnSelectionInEitherLayout) {
  struct Case {
    UINT event;
    UINT id;
    LRESULT handled;
    bool configures;
  };
  struct Layout {
    const char* name;
    bool version4;
    std::vector<Case> cases;
  };
  const Layout layouts[] = {
      {"version 4",
       true,
       {
           {NIN_SELECT, IDI_TRAY_ICON_ID, 1, true},     // a click
           {NIN_KEYSELECT, IDI_TRAY_ICON_ID, 1, true},  // Enter or Space on the focused icon
           {WM_LBUTTONDBLCLK, IDI_TRAY_ICON_ID, 1, false},  // its clicks were selections already
           {WM_LBUTTONDOWN, IDI_TRAY_ICON_ID, 1, false},
           {WM_LBUTTONUP, IDI_TRAY_ICON_ID, 1, false},
           {WM_MOUSEMOVE, IDI_TRAY_ICON_ID, 1, false},
           {NIN_BALLOONUSERCLICK, IDI_TRAY_ICON_ID, 1, false},
           {NIN_SELECT, 131, 0, false},  // another icon's
       }},
      {"older layout",
       false,
       {
           {WM_LBUTTONDBLCLK, IDI_TRAY_ICON_ID, 1, true},
           {WM_LBUTTONDOWN, IDI_TRAY_ICON_ID, 1, false},
           {NIN_BALLOONUSERCLICK, IDI_TRAY_ICON_ID, 1, false},
           {WM_LBUTTONDBLCLK, 131, 0, false},
       }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    m_shell.refuseVersion4 = !layout.version4;
    CMainFrame& frame = Start();
    ASSERT_EQ(layout.version4, frame.Tray().m_bVersion4);
    for (const Case& c : layout.cases) {
      SCOPED_TRACE(testing::Message() << "event 0x" << std::hex << c.event << " icon " << std::dec << c.id);
      const TrayCallbackParams callback = TrayCallback(frame.Tray(), c.event, {1013, 757}, c.id);
      EXPECT_EQ(c.handled, frame.SendMessage(WM_TRAY_CALLBACK, callback.wParam, callback.lParam));
      WPARAM command = 0;
      EXPECT_EQ(c.configures ? 1 : 0, TakePosted(frame.m_hWnd, WM_COMMAND, &command));
      if (c.configures) {
        EXPECT_EQ(static_cast<WPARAM>(ID_CONFIGURE), command);
      }
    }
    Stop();
  }
}

// The menu opens where the shell says: under version 4 at the point WM_CONTEXTMENU carries (the
// icon, when Shift+F10 or the menu key asked), and not on the right button's release before it;
// in the older layout at the mouse when the right button is released.
TEST_F(FrameTest, MenuOpensForTheRightButtonShiftF10AndTheMenuKey) {
  struct Case {
    const char* name;
    bool version4;
    UINT event;
    bool opens;
  };
  const Case cases[] = {
      {"version 4, WM_CONTEXTMENU", true, WM_CONTEXTMENU, true},
      {"version 4, the release before it", true, WM_RBUTTONUP, false},
      {"older layout, the release", false, WM_RBUTTONUP, true},
  };
  const POINT anchor{240, 180};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_shell.refuseVersion4 = !c.version4;
    CMainFrame& frame = Start();
    ASSERT_EQ(c.version4, frame.Tray().m_bVersion4);
    // The older layout names no point: the menu goes to the mouse, moved here to the anchor.
    if (!c.version4) ::SetCursorPos(anchor.x, anchor.y);
    RECT shown{};
    bool opened = false;
    ModalScript script;
    script
        .Then([&] {
          const HWND menu = ::FindWindowW(L"#32768", nullptr);
          if (!menu || !::IsWindowVisible(menu)) return false;
          ::GetWindowRect(menu, &shown);
          opened = true;
          ::EndMenu();
          return true;
        })
        .Finally([] { return true; });
    script.Start(c.opens ? 5s : 300ms);
    const TrayCallbackParams callback = TrayCallback(frame.Tray(), c.event, anchor);
    frame.SendMessage(WM_TRAY_CALLBACK, callback.wParam, callback.lParam);
    if (!c.opens) fw::PumpMessagesUntil([&] { return script.TimedOut(); }, 2000);
    EXPECT_EQ(c.opens, opened);
    if (c.opens) {
      EXPECT_EQ(anchor.x, shown.left);
      EXPECT_EQ(anchor.y, shown.top);
    }
    EXPECT_EQ(0, TakePosted(frame.m_hWnd, WM_COMMAND));
    Stop();
  }
}

TEST_F(FrameTest, BalloonsCarryTheProgramsIconAndProblemsBeforeAnAlarmTheWarningSign) {
  CMainFrame& frame = Start();
  m_shell.calls.clear();
  frame.ShowBalloon(L"Missed alarm at 7:00");
  ASSERT_EQ(1u, m_shell.calls.size());
  const ShellCall information = m_shell.calls[0];
  EXPECT_EQ(L"Rousely", information.infoTitle);
  EXPECT_EQ(static_cast<DWORD>(NIIF_USER | NIIF_LARGE_ICON), information.infoFlags);
  // The program's own icon at the shell's large size (32 pixels at 100 %).
  EXPECT_EQ(::GetSystemMetrics(SM_CXICON), IconWidth(information.balloonIcon));
  EXPECT_TRUE(information.result);

  m_shell.calls.clear();
  m_preflight.playerRegistered = false;
  frame.RunPreflight();
  const std::vector<ShellCall> modifies = m_shell.Calls(NIM_MODIFY);
  std::vector<ShellCall> balloons;
  for (const ShellCall& call : modifies)
    if (call.flags & NIF_INFO) balloons.push_back(call);
  ASSERT_EQ(1u, balloons.size());
  EXPECT_EQ(L"iTunes not found: the built-in alarm will sound", balloons[0].balloon);
  EXPECT_EQ(L"Rousely", balloons[0].infoTitle);
  EXPECT_EQ(static_cast<DWORD>(NIIF_WARNING), balloons[0].infoFlags);
  EXPECT_EQ(nullptr, balloons[0].balloonIcon);
}

TEST_F(FrameTest, AFirstStartSaysOnceWhereTheIconIs) {
  const auto told = [] { return ScratchRegistry::ReadRaw(kSettingsPath, L"TrayHintShown"); };
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsPath.c_str(), L"TrayHintShown");
  Start();
  EXPECT_EQ(std::vector<std::wstring>{kWhereTheIconIs}, Balloons());
  for (const ShellCall& call : m_shell.Calls(NIM_MODIFY)) {
    if (!(call.flags & NIF_INFO)) continue;
    EXPECT_EQ(L"Rousely", call.infoTitle);
    EXPECT_EQ(static_cast<DWORD>(NIIF_USER | NIIF_LARGE_ICON), call.infoFlags);
    EXPECT_TRUE(call.result);
  }
  EXPECT_EQ(std::optional<RawValue>(RawValue{REG_DWORD, DwordBytes(1)}), told());

  // Said once: the next start is silent.
  Stop();
  m_shell.calls.clear();
  Start();
  EXPECT_TRUE(Balloons().empty());
  Stop();

  // A start whose icon the busy shell refused could say nothing, and so remembers nothing.
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsPath.c_str(), L"TrayHintShown");
  m_shell.calls.clear();
  m_shell.refuseAdds = 2;
  Start();
  EXPECT_TRUE(Balloons().empty());
  EXPECT_EQ(std::nullopt, told());
}

}  // namespace
