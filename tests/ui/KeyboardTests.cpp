// Usable without a mouse and named for screen readers: Tab runs through every control in order,
// the configuration dialog does its whole job from the keyboard, the WAKE UP window snoozes on
// Enter and stops from the keyboard, and every control has a name.
//
// Keys are posted to the control that has the focus and go through the real message loop and
// dialog manager, as the keyboard's do. Names are read through oleacc where Wine's gives them
// (from a control's own text); Wine's oleacc does not name a control by the label before it, as
// Windows' does, so for those controls that rule is checked on the dialog as built.
// clang-format off
#include <windows.h>
#include <oleacc.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <cwctype>
#include <map>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ConfigDialogSupport.h"
#include "res/resource.h"
#include "support/ModalScript.h"
#include "ui/AboutDlg.h"
#include "ui/SnoozeDlg.h"

namespace {

// {618736E0-3C3D-11CF-810C-00AA00389B71}; mingw's import library does not carry it.
const IID kIidAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// A key pressed and released on the control with the focus; Shift held when asked.
void Press(UINT key, bool shift = false) {
  BYTE state[256] = {};
  ::GetKeyboardState(state);
  state[VK_SHIFT] = shift ? 0x80 : 0;
  ::SetKeyboardState(state);
  HWND focus = ::GetFocus();
  ::PostMessageW(focus, WM_KEYDOWN, key, 1);
  ::PostMessageW(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
  Pump();
  state[VK_SHIFT] = 0;
  ::SetKeyboardState(state);
}

int FocusId() { return static_cast<short>(::GetDlgCtrlID(::GetFocus())); }

// The name oleacc gives the control; empty when it gives none.
std::wstring AccessibleName(HWND control) {
  IAccessible* accessible = nullptr;
  if (FAILED(::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), kIidAccessible,
                                          reinterpret_cast<void**>(&accessible))) ||
      !accessible)
    return L"";
  VARIANT self;
  ::VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::wstring result;
  if (accessible->get_accName(self, &name) == S_OK && name) result = name;
  ::SysFreeString(name);
  accessible->Release();
  return result;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

// A control's text as a name: without the mnemonic's ampersand.
std::wstring AsName(std::wstring text) {
  if (const auto amp = text.find(L'&'); amp != std::wstring::npos) text.erase(amp, 1);
  return text;
}

// Windows' rule for a control without text of its own (a list, an edit, a slider): the label
// just before it in the tab order names it, shown or not.
std::wstring LabelBefore(HWND control) {
  HWND previous = ::GetWindow(control, GW_HWNDPREV);
  if (!previous || ::lstrcmpiW(ClassOf(previous).c_str(), L"Static") != 0) return L"";
  if ((::GetWindowLongPtrW(previous, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) return L"";
  return AsName(WindowText(previous));
}

bool NamedByLabel(HWND control) {
  const std::wstring cls = ClassOf(control);
  for (const wchar_t* kind : {L"ComboBox", L"Edit", L"msctls_trackbar32"})
    if (::lstrcmpiW(cls.c_str(), kind) == 0) return true;
  return false;
}

// The name a screen reader gives each control that one can reach or read, in Z-order; "" for one
// without any. Decorative pictures are left out.
std::vector<std::pair<int, std::wstring>> ControlNames(HWND dialog) {
  std::vector<std::pair<int, std::wstring>> names;
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!::IsWindowVisible(child)) continue;  // a hidden label is a name, not a control
    if ((::GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        ::lstrcmpiW(ClassOf(child).c_str(), L"Static") == 0)
      continue;
    const int id = static_cast<short>(::GetDlgCtrlID(child));
    if (NamedByLabel(child)) {
      const std::wstring label = LabelBefore(child);
      // Where oleacc applies the rule itself (Windows), it must agree; Wine's reads the text.
      const std::wstring reported = AccessibleName(child);
      if (!reported.empty() && reported != WindowText(child)) {
        EXPECT_EQ(label, reported) << id;
      }
      names.emplace_back(id, label);
    } else {
      const std::wstring name = AccessibleName(child);
      EXPECT_EQ(AsName(WindowText(child)), name) << "oleacc's name of control " << id;
      names.emplace_back(id, name);
    }
  }
  return names;
}

class KeyboardTest : public ConfigDialogFixture, public ::testing::Test {
 protected:
  // Tabs on until the control has the focus; false when Tab never reaches it.
  bool TabTo(int id) {
    for (int presses = 0; presses < 60; ++presses) {
      if (FocusId() == id) return true;
      Press(VK_TAB);
    }
    return FocusId() == id;
  }
};

TEST_F(KeyboardTest, TabRunsDownTheConfigurationDialogAndShiftTabBack) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true)});
  Open();
  // Every option on that enables another control, so that Tab can reach them all.
  ASSERT_TRUE(Checked(IDC_INCREASE_VOLUME));
  ASSERT_TRUE(Checked(IDC_ENABLE_SNOOZE));
  const std::vector<int> expected = {
      IDC_ALARM_LIST,      IDC_ADD,          IDC_DELETE,         IDC_HOUR,          IDC_MINUTE,
      IDC_SUNDAY,          IDC_MONDAY,       IDC_TUESDAY,        IDC_WEDNESDAY,     IDC_THURSDAY,
      IDC_FRIDAY,          IDC_SATURDAY,     IDC_ENABLE_ALARM,   IDC_ALARM_PLAYLIST, IDC_PLAYLIST,
      IDC_SHUFFLE,
      IDC_REFRESH,         IDC_INCREASE_VOLUME, IDC_RAMP_SLIDER, IDC_MINIMIZE,      IDC_RUN_AT_STARTUP,
      IDC_ENABLE_SNOOZE,   IDC_PAUSE_ON_ACCESS, IDC_SNOOZE_EDIT, IDC_FALLBACK_SOUND, IDC_RESTORE_VOLUME,
      IDC_WAKE_COMPUTER,   IDC_STOP_RINGING, IDOK,             IDCANCEL};
  ASSERT_TRUE(TabTo(IDC_ALARM_LIST));
  std::vector<int> forward{FocusId()};
  for (std::size_t i = 1; i < expected.size(); ++i) {
    Press(VK_TAB);
    forward.push_back(FocusId());
  }
  EXPECT_EQ(expected, forward);
  Press(VK_TAB);
  EXPECT_EQ(IDC_ALARM_LIST, FocusId()) << "Tab wraps round";

  std::vector<int> backward;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    Press(VK_TAB, true);
    backward.push_back(FocusId());
  }
  EXPECT_EQ(std::vector<int>(expected.rbegin(), expected.rend()), backward);

  // Every control left out is one nobody types into: labels, the frame, and the arrows, which
  // work from their edit's Up and Down keys; and the date picker, hidden beside a weekly alarm.
  for (HWND child = ::GetWindow(Dialog(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = static_cast<short>(::GetDlgCtrlID(child));
    if (std::find(expected.begin(), expected.end(), id) != expected.end()) continue;
    const std::wstring cls = ClassOf(child);
    const bool frame = cls == L"Button" && (::GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
    const bool hiddenPicker = id == IDC_ALARM_DATE && !::IsWindowVisible(child);
    EXPECT_TRUE(cls == L"Static" || frame || cls == L"msctls_updown32" || hiddenPicker) << id;
  }
}

TEST_F(KeyboardTest, TheConfigurationDialogDoesItsWholeJobFromTheKeyboard) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true)});
  Open();
  // A new alarm, set to 9:02 on Tuesdays and switched off.
  ASSERT_TRUE(TabTo(IDC_ADD));
  Press(VK_SPACE);
  EXPECT_EQ((std::vector<std::wstring>{L"7:05 Mon-Fri", L"8:00"}), Items(IDC_ALARM_LIST));
  ASSERT_TRUE(TabTo(IDC_HOUR));
  Press(VK_DOWN);
  ASSERT_TRUE(TabTo(IDC_MINUTE));
  Press(VK_DOWN);
  Press(VK_DOWN);
  ASSERT_TRUE(TabTo(IDC_TUESDAY));
  Press(VK_SPACE);
  ASSERT_TRUE(TabTo(IDC_ENABLE_ALARM));
  Press(VK_SPACE);
  EXPECT_EQ(L"(X) 9:02 Tue", Items(IDC_ALARM_LIST)[1]);
  // The options: a box, the slider by a step and a page, the snooze length by its arrows.
  ASSERT_TRUE(TabTo(IDC_SHUFFLE));
  Press(VK_SPACE);
  ASSERT_TRUE(TabTo(IDC_RAMP_SLIDER));
  Press(VK_RIGHT);
  Press(VK_NEXT);
  EXPECT_EQ(41, SliderPos());
  ASSERT_TRUE(TabTo(IDC_SNOOZE_EDIT));
  Press(VK_UP);
  EXPECT_EQ(L"8", Text(IDC_SNOOZE_EDIT));
  ASSERT_TRUE(TabTo(IDC_WAKE_COMPUTER));
  Press(VK_SPACE);
  // Enter is OK, wherever the focus is.
  Press(VK_RETURN);
  EXPECT_FALSE(::IsWindowVisible(Dialog()));
  EXPECT_EQ(1, PostedReloads());
  const auto alarms = Stored(L"Alarms");
  ASSERT_TRUE(alarms);
  EXPECT_EQ(EncodeAlarms({AlarmEntry(7, 5, 0x3e, true), AlarmEntry(9, 2, 0x04, false)}), alarms->bytes);
  EXPECT_EQ(Dword(1), Stored(L"Shuffle"));
  EXPECT_EQ(Dword(41), Stored(L"IncreaseTime"));
  EXPECT_EQ(Dword(8), Stored(L"SnoozeTime"));
  EXPECT_EQ(Dword(0), Stored(L"WakeComputer"));

  // The second alarm deleted, its question answered, and Escape leaves without writing.
  Configure();
  ASSERT_TRUE(TabTo(IDC_ALARM_LIST));
  Press(VK_DOWN);
  ASSERT_TRUE(TabTo(IDC_DELETE));
  m_boxes.calls.clear();  // the "iTunes Error" box of the dialog's making
  m_boxes.answer = IDYES;
  Press(VK_SPACE);
  ASSERT_EQ(1u, m_boxes.calls.size());
  EXPECT_EQ((std::vector<std::wstring>{L"7:05 Mon-Fri"}), Items(IDC_ALARM_LIST));
  Press(VK_ESCAPE);
  EXPECT_FALSE(::IsWindowVisible(Dialog()));
  EXPECT_EQ(0, PostedReloads());
  EXPECT_EQ(EncodeAlarms({AlarmEntry(7, 5, 0x3e, true), AlarmEntry(9, 2, 0x04, false)}), Stored(L"Alarms")->bytes);
}

TEST_F(KeyboardTest, EveryConfigurationControlHasAName) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true)});
  Open();
  const std::vector<std::pair<int, std::wstring>> expected = {
      {IDC_ALARM_LIST, L"Alarms"},
      {IDC_ADD, L"Add"},
      {IDC_DELETE, L"Delete"},
      {IDC_SCHEDULE_GROUP, L"Schedule"},
      {IDC_TIME_LABEL, L"Time: "},
      {IDC_HOUR, L"Time: "},
      {IDC_COLON_LABEL, L":"},
      {IDC_MINUTE, L"Minute"},
      {IDC_SUNDAY, L"Sunday"},
      {IDC_MONDAY, L"Monday"},
      {IDC_TUESDAY, L"Tuesday"},
      {IDC_WEDNESDAY, L"Wednesday"},
      {IDC_THURSDAY, L"Thursday"},
      {IDC_FRIDAY, L"Friday"},
      {IDC_SATURDAY, L"Saturday"},
      {IDC_ENABLE_ALARM, L"Enable this Alarm?"},
      {IDC_ALARM_PLAYLIST, L"Playlist of this alarm"},
      {IDC_PLAYLIST, L"Playlist"},
      {IDC_SHUFFLE, L"Shuffle Play"},
      {IDC_REFRESH, L"Refresh"},
      {IDC_INCREASE_VOLUME, L"Increase\nVolume"},
      {IDC_RAMP_SLIDER, L"Seconds to full volume"},
      {IDC_MINIMIZE, L"Minimize iTunes\non Alarm"},
      {IDC_RUN_AT_STARTUP, L"Run Rousely\nat Startup"},
      {IDC_ENABLE_SNOOZE, L"Enable Snooze"},
      {IDC_PAUSE_ON_ACCESS, L"Pause on \nComputer Access"},
      {IDC_SNOOZE_LABEL, L"Snooze Time:"},
      {IDC_SNOOZE_EDIT, L"Snooze Time:"},
      {IDC_SNOOZE_SPIN, L"Snooze minutes"},
      {IDC_MINUTES_LABEL, L"minutes"},
      {IDC_FALLBACK_SOUND, L"Play a built-in alarm if iTunes fails"},
      {IDC_RESTORE_VOLUME, L"Put iTunes' volume back after Stop"},
      {IDC_WAKE_COMPUTER, L"Wake the computer for alarms"},
      {IDC_STOP_RINGING_LABEL, L"Stop ringing after"},
      {IDC_STOP_RINGING, L"Stop ringing after"},
      {IDOK, L"OK"},
      {IDCANCEL, L"Cancel"},
  };
  EXPECT_EQ(expected, ControlNames(Dialog()));
}

// The access key of a text: the letter after a single ampersand, lower case; 0 when none.
wchar_t AccessKey(const std::wstring& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] == L'&') {
      ++i;
      continue;
    }
    return static_cast<wchar_t>(::towlower(text[i + 1]));
  }
  return 0;
}

// No two controls of the dialog share an access key, and the boxes and the slider, whose labels
// are hidden, carry one in the label that names them, as the options do.
TEST_F(KeyboardTest, AccessKeysOfTheConfigurationDialogDoNotClash) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true)});
  Open();
  std::map<wchar_t, int> owners;
  for (HWND child = ::GetWindow(Dialog(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    wchar_t text[256] = {};
    ::GetWindowTextW(child, text, 256);
    const wchar_t key = AccessKey(text);
    if (!key) continue;
    const int id = ::GetDlgCtrlID(child);
    const auto [it, fresh] = owners.emplace(key, id);
    EXPECT_TRUE(fresh) << "'" << static_cast<char>(key) << "' of control " << id << " is control " << it->second
                       << "'s as well";
  }
  for (const int label : {IDC_MINUTE_LABEL, IDC_ALARM_PLAYLIST_LABEL, IDC_PLAYLIST_LABEL, IDC_RAMP_LABEL,
                          IDC_FALLBACK_SOUND, IDC_RESTORE_VOLUME, IDC_WAKE_COMPUTER}) {
    wchar_t text[256] = {};
    ::GetDlgItemTextW(Dialog(), label, text, 256);
    EXPECT_NE(0, AccessKey(text)) << label;
  }
}

// The playlist box, whose label is hidden, says what it is for while empty.
TEST_F(KeyboardTest, ThePlaylistBoxShowsACue) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true)});
  Open();
  wchar_t cue[64] = {};
  if (!::SendDlgItemMessageW(Dialog(), IDC_PLAYLIST, CB_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), std::size(cue)))
    GTEST_SKIP() << "this system's combo box keeps no cue banner (Wine's does not)";
  EXPECT_EQ(std::wstring(L"Choose a playlist"), cue);
}

TEST(KeyboardNames, TrayMenuItemsHaveDistinctAccessKeys) {
  fw::UniqueMenu menu(::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAYMENU)));
  ASSERT_TRUE(menu.get());
  HMENU popup = ::GetSubMenu(menu.get(), 0);
  std::map<wchar_t, std::wstring> owners;
  for (int i = 0; i < ::GetMenuItemCount(popup); ++i) {
    wchar_t text[128] = {};
    if (::GetMenuStringW(popup, static_cast<UINT>(i), text, 128, MF_BYPOSITION) == 0) continue;  // the separator
    const wchar_t key = AccessKey(text);
    EXPECT_NE(0, key) << testing::PrintToString(std::wstring(text));
    if (!key) continue;
    const auto [it, fresh] = owners.emplace(key, text);
    EXPECT_TRUE(fresh) << testing::PrintToString(std::wstring(text)) << " and " << testing::PrintToString(it->second);
  }
}

TEST(KeyboardNames, WakeUpAndAboutControlsHaveNames) {
  CSnoozeDlg wakeUp(nullptr, true);
  ASSERT_TRUE(wakeUp.Create(IDD_SNOOZE));
  wakeUp.ShowWindow(SW_SHOW);
  EXPECT_EQ((std::vector<std::pair<int, std::wstring>>{{IDOK, L"SNOOOOOZE"}, {IDC_STOP, L"Stop"}}),
            ControlNames(wakeUp.m_hWnd));
  wakeUp.DestroyWindow();

  CAboutDlg about(nullptr);
  ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
  about.ShowWindow(SW_SHOW);
  const std::vector<std::pair<int, std::wstring>> names = ControlNames(about.m_hWnd);
  ASSERT_EQ(4u, names.size());  // the icon is a picture only
  for (const auto& [id, name] : names) EXPECT_FALSE(name.empty()) << id;
  EXPECT_EQ(IDOK, names[2].first);
  EXPECT_EQ(L"OK", names[2].second);
  EXPECT_EQ(IDC_DONATE, names[3].first);
  about.DestroyWindow();
}

// The WAKE UP window from the keyboard: Enter snoozes; Stop is reached with Tab and pressed with
// Space or Enter; Escape does nothing; with snoozing off, Enter does nothing either.
TEST(WakeUpKeyboard, EnterSnoozesAndStopWorksFromTheKeyboard) {
  struct Case {
    const char* what;
    bool snoozeEnabled;
    std::vector<UINT> keys;  // one at a time; each but the last must leave the window up
    INT_PTR answer;
  };
  const Case cases[] = {
      {"Enter", true, {VK_RETURN}, IDOK},
      {"Escape, then Enter", true, {VK_ESCAPE, VK_RETURN}, IDOK},
      {"Tab, then Space on Stop", true, {VK_TAB, VK_SPACE}, IDCANCEL},
      {"Tab, then Enter on Stop", true, {VK_TAB, VK_RETURN}, IDCANCEL},
      {"snoozing off: Enter, then Tab and Space", false, {VK_RETURN, VK_TAB, VK_SPACE}, IDCANCEL},
      {"snoozing off: Enter, then Tab and Enter", false, {VK_RETURN, VK_TAB, VK_RETURN}, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSnoozeDlg dialog(nullptr, c.snoozeEnabled);
    std::size_t pressed = 0;
    // One key a tick: a timer tick comes only once the keys before it have been handled, and
    // only while the dialog's loop still runs.
    ModalScript script;
    script
        .Then([&] {
          if (!dialog.m_hWnd || !dialog.IsWindowVisible()) return false;
          HWND focus = ::GetFocus();
          const UINT key = c.keys[pressed++];
          ::PostMessageW(focus, WM_KEYDOWN, key, 1);
          ::PostMessageW(focus, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
          return pressed == c.keys.size();
        })
        .Then([] { return false; })  // waits for the answer
        .Finally([&] {
          dialog.EndDialog(-1);
          return true;
        });
    script.Start(std::chrono::seconds(3));
    EXPECT_EQ(c.answer, dialog.DoModal());
    EXPECT_EQ(c.keys.size(), pressed) << "the window went before its last key";
  }
}

}  // namespace
