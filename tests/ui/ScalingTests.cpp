// Every window at 100 %, 150 % and 200 %, and after a change of scaling while it is open.
//
// Wine reads the scaling (the prefix's LogPixels) once, when a process starts, and has no monitors
// of different scaling. So the scalings are checked by starting this program again in a prefix of
// its own (ctest's ui_scaling) with LogPixels set; a move to a monitor of another scaling is
// checked by sending the window the WM_DPICHANGED Windows would send.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ConfigDialogSupport.h"
#include "res/resource.h"
#include "support/LayoutCheck.h"
#include "support/Screenshot.h"
#include "ui/AboutDlg.h"
#include "ui/Dpi.h"
#include "ui/SnoozeDlg.h"

namespace {

int Scaled(int at100, UINT dpi) { return ::MulDiv(at100, static_cast<int>(dpi), 96); }

// The character height a font was made with (lfHeight of a point font is its negative).
int FontHeight(HFONT font) {
  LOGFONTW logFont{};
  if (!font || ::GetObjectW(font, sizeof(logFont), &logFont) != sizeof(logFont)) return 0;
  return std::abs(logFont.lfHeight);
}

int ControlFontHeight(HWND control) {
  return FontHeight(reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
}

SIZE IconSize(HICON icon) {
  ICONINFO info{};
  if (!icon || !::GetIconInfo(icon, &info)) return {0, 0};
  BITMAP bitmap{};
  ::GetObjectW(info.hbmMask, sizeof(bitmap), &bitmap);
  if (info.hbmColor) ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  return {bitmap.bmWidth, info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2};
}

HWND IconStatic(HWND dialog) {
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    if ((::GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) return child;
  return nullptr;
}

RECT RectIn(HWND dialog, HWND control) {
  RECT rect{};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool IsCombo(HWND window) {
  wchar_t name[16] = {};
  ::GetClassNameW(window, name, 16);
  return ::lstrcmpiW(name, L"ComboBox") == 0;
}

// A combo box's whole height, its dropped list included: the closed field sizes to the font.
int ComboHeight(HWND combo) {
  RECT dropped{};
  ::SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  return dropped.bottom - dropped.top;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// What scaling asks of each of the program's dialogs, checked the same way at whatever DPI it is
// shown at.
void ExpectConfigurationDialogAt(HWND dialog, UINT dpi) {
  // The template's 8-point shell font, made for this DPI.
  EXPECT_EQ(::MulDiv(8, static_cast<int>(dpi), 72), ControlFontHeight(::GetDlgItem(dialog, IDC_SHUFFLE)));
  EXPECT_EQ(ControlFontHeight(::GetDlgItem(dialog, IDC_SHUFFLE)), ControlFontHeight(::GetDlgItem(dialog, IDC_PLAYLIST)));
  const std::vector<std::string> problems = LayoutProblems(dialog, dpi);
  EXPECT_TRUE(problems.empty()) << "at " << dpi << " DPI:" << Joined(problems);
}

void ExpectWakeUpDialogAt(const CSnoozeDlg& dialog, UINT dpi) {
  // 20-point Arial for Snooze and 6-point for Stop, at the window's DPI.
  EXPECT_EQ(::MulDiv(20, static_cast<int>(dpi), 72), FontHeight(dialog.m_bigFont));
  EXPECT_EQ(::MulDiv(6, static_cast<int>(dpi), 72), FontHeight(dialog.m_smallFont));
  EXPECT_EQ(dialog.m_bigFont.GetSafeHandle(),
            reinterpret_cast<HFONT>(::SendMessageW(::GetDlgItem(dialog.m_hWnd, IDOK), WM_GETFONT, 0, 0)));
  EXPECT_EQ(dialog.m_smallFont.GetSafeHandle(),
            reinterpret_cast<HFONT>(::SendMessageW(::GetDlgItem(dialog.m_hWnd, IDC_STOP), WM_GETFONT, 0, 0)));
  const std::vector<std::string> problems = LayoutProblems(dialog.m_hWnd, dpi);
  EXPECT_TRUE(problems.empty()) << "at " << dpi << " DPI:" << Joined(problems);
}

void ExpectAboutBoxAt(HWND dialog, UINT dpi) {
  const HWND icon = IconStatic(dialog);
  ASSERT_TRUE(icon);
  const SIZE size = IconSize(reinterpret_cast<HICON>(::SendMessageW(icon, STM_GETICON, 0, 0)));
  EXPECT_EQ(Scaled(32, dpi), size.cx);
  EXPECT_EQ(Scaled(32, dpi), size.cy);
  // The donation button grows with the box instead of staying at its bitmap's pixels.
  const RECT button = RectIn(dialog, ::GetDlgItem(dialog, IDC_DONATE));
  EXPECT_EQ(Scaled(62, dpi), button.right - button.left);
  EXPECT_EQ(Scaled(31, dpi), button.bottom - button.top);
  const std::vector<std::string> problems = LayoutProblems(dialog, dpi);
  EXPECT_TRUE(problems.empty()) << "at " << dpi << " DPI:" << Joined(problems);
}

// ---- A move to a monitor of another scaling -------------------------------------------------

// The layout of a dialog before a change of scaling, to compare with after it.
struct Layout {
  RECT client{};
  std::vector<std::pair<HWND, RECT>> controls;  // a combo box's bottom is its dropped list's

  static Layout Of(HWND dialog) {
    Layout layout;
    ::GetClientRect(dialog, &layout.client);
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      RECT rect = RectIn(dialog, child);
      if (IsCombo(child)) rect.bottom = rect.top + ComboHeight(child);
      layout.controls.emplace_back(child, rect);
    }
    return layout;
  }
};

// Every edge scaled, give or take the rounding of each.
void ExpectScaled(const Layout& before, const Layout& after, UINT from, UINT to) {
  const auto within = [&](LONG was, LONG is) { return std::abs(::MulDiv(was, to, from) - is) <= 1; };
  EXPECT_TRUE(within(before.client.right, after.client.right) && within(before.client.bottom, after.client.bottom))
      << "client " << after.client.right << "x" << after.client.bottom;
  ASSERT_EQ(before.controls.size(), after.controls.size());
  for (std::size_t i = 0; i < before.controls.size(); ++i) {
    const RECT& was = before.controls[i].second;
    const RECT& is = after.controls[i].second;
    EXPECT_TRUE(within(was.left, is.left) && within(was.top, is.top) && within(was.right, is.right) &&
                within(was.bottom, is.bottom))
        << layout_detail::NameOf(before.controls[i].first) << " at {" << is.left << ", " << is.top << ", " << is.right
        << ", " << is.bottom << "} from {" << was.left << ", " << was.top << ", " << was.right << ", " << was.bottom
        << "}";
  }
}

// Sends what Windows sends when the window lands on a monitor of another scaling, with the place
// Windows suggests for it; the window must take that place.
void MoveToScaling(HWND dialog, UINT from, UINT to) {
  RECT window{};
  ::GetWindowRect(dialog, &window);
  RECT suggested{40, 30, 40 + ::MulDiv(window.right - window.left, static_cast<int>(to), static_cast<int>(from)),
                 30 + ::MulDiv(window.bottom - window.top, static_cast<int>(to), static_cast<int>(from))};
  ::SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
  Pump();
  const RECT now = WindowRect(dialog);
  EXPECT_EQ(suggested.left, now.left);
  EXPECT_EQ(suggested.top, now.top);
}

class ScalingChange : public ConfigDialogFixture, public ::testing::Test {};

TEST_F(ScalingChange, ConfigurationDialogIsLaidOutAgainWithFontsForTheNewScaling) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true), AlarmEntry(9, 30, 0x41, false)});
  Open();
  const UINT start = WindowDpi(Dialog());
  ExpectConfigurationDialogAt(Dialog(), start);
  const Layout before = Layout::Of(Dialog());
  // Twice the scaling, and back.
  for (auto [from, to] : {std::pair{start, 2 * start}, std::pair{2 * start, start}}) {
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + " DPI");
    const Layout was = Layout::Of(Dialog());
    MoveToScaling(Dialog(), from, to);
    ExpectScaled(was, Layout::Of(Dialog()), from, to);
    ExpectConfigurationDialogAt(Dialog(), to);
    // The tooltips cover the buttons as they are now.
    const ToolState tip = ReadTool(m_dialog->m_btnAdd.m_tip.m_hWnd, Item(IDC_ADD), 1);
    RECT client{};
    ::GetClientRect(Item(IDC_ADD), &client);
    EXPECT_EQ(client, tip.rect);
  }
  ExpectScaled(before, Layout::Of(Dialog()), start, start);
  // Still working as before: the editor follows the list, the group box the alarm.
  Choose(IDC_ALARM_LIST, 1);
  EXPECT_EQ(9, Selection(IDC_HOUR));
  EXPECT_FALSE(Checked(IDC_ENABLE_ALARM));
}

TEST(ScalingChangeOf, WakeUpDialogRemakesItsFonts) {
  CSnoozeDlg dialog(nullptr, true);
  ASSERT_TRUE(dialog.Create(IDD_SNOOZE));
  dialog.ShowWindow(SW_SHOW);
  Pump();
  const UINT start = WindowDpi(dialog.m_hWnd);
  ExpectWakeUpDialogAt(dialog, start);
  for (auto [from, to] : {std::pair{start, 2 * start}, std::pair{2 * start, start}}) {
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + " DPI");
    const Layout was = Layout::Of(dialog.m_hWnd);
    MoveToScaling(dialog.m_hWnd, from, to);
    ExpectScaled(was, Layout::Of(dialog.m_hWnd), from, to);
    ExpectWakeUpDialogAt(dialog, to);
  }
  dialog.DestroyWindow();
}

TEST(ScalingChangeOf, AboutBoxShowsItsIconAtTheNewSize) {
  CAboutDlg about(nullptr);
  ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
  about.ShowWindow(SW_SHOW);
  Pump();
  const UINT start = WindowDpi(about.m_hWnd);
  ExpectAboutBoxAt(about.m_hWnd, start);
  for (auto [from, to] : {std::pair{start, 2 * start}, std::pair{2 * start, start}}) {
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + " DPI");
    const Layout was = Layout::Of(about.m_hWnd);
    MoveToScaling(about.m_hWnd, from, to);
    ExpectScaled(was, Layout::Of(about.m_hWnd), from, to);
    ExpectAboutBoxAt(about.m_hWnd, to);
  }
  about.DestroyWindow();
}

// ---- Each scaling from the start ------------------------------------------------------------

// Set by the parent below for the copy of this program it starts at one scaling.
UINT ScaledRunDpi() {
  const wchar_t* dpi = _wgetenv(L"ROUSELY_SCALED_DPI");
  return dpi ? static_cast<UINT>(std::wcstoul(dpi, nullptr, 10)) : 0;
}

class ScaledWindows : public ConfigDialogFixture, public ::testing::Test {
 protected:
  void SetUp() override {
    m_dpi = ScaledRunDpi();
    if (!m_dpi) GTEST_SKIP() << "started by Scaling.EveryWindowAtEachScaling";
  }
  // The pictures for the README: 150 %, beside today's.
  void Picture(HWND window, const wchar_t* name) {
    if (m_dpi != 144) return;
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
    Pump();
    const ScreenshotResult picture = SaveScreenshot(window, std::wstring(name) + L"-150");
    EXPECT_TRUE(picture.ok) << picture.problem;
  }
  UINT m_dpi = 0;
};

TEST_F(ScaledWindows, ConfigurationDialog) {
  StoreAlarms({AlarmEntry(7, 5, 0x3e, true), AlarmEntry(9, 30, 0x41, false)});
  Open();
  EXPECT_EQ(m_dpi, WindowDpi(Dialog())) << "the prefix's LogPixels did not reach this process";
  ExpectConfigurationDialogAt(Dialog(), m_dpi);
  // At 150 % it is taller than this 1024 x 768 screen's work area: the picture needs it whole.
  ::SetWindowPos(Dialog(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Picture(Dialog(), L"configuration-dialog");
}

TEST_F(ScaledWindows, WakeUpDialog) {
  CSnoozeDlg dialog(nullptr, true);
  ASSERT_TRUE(dialog.Create(IDD_SNOOZE));
  dialog.ShowWindow(SW_SHOW);
  Pump();
  EXPECT_EQ(m_dpi, WindowDpi(dialog.m_hWnd));
  ExpectWakeUpDialogAt(dialog, m_dpi);
  Picture(dialog.m_hWnd, L"wake-up-dialog");
  dialog.DestroyWindow();
}

TEST_F(ScaledWindows, AboutBox) {
  CAboutDlg about(nullptr);
  ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
  about.ShowWindow(SW_SHOW);
  Pump();
  EXPECT_EQ(m_dpi, WindowDpi(about.m_hWnd));
  ExpectAboutBoxAt(about.m_hWnd, m_dpi);
  Picture(about.m_hWnd, L"about-box");
  about.DestroyWindow();
}

TEST_F(ScaledWindows, TrayAndBalloonIconsAtTheShellsSizes) {
  EXPECT_EQ(Scaled(16, m_dpi), IconSize(LoadShellIcon(IDI_GREEN, IconMetric::kSmall).get()).cx);
  EXPECT_EQ(Scaled(32, m_dpi), IconSize(LoadShellIcon(IDR_MAINFRAME, IconMetric::kLarge).get()).cx);
}

// The parent: sets the prefix's scaling and starts this program again for each one.
TEST(Scaling, EveryWindowAtEachScaling) {
  if (!_wgetenv(L"ROUSELY_SCALING_RUN")) GTEST_SKIP() << "changes the prefix's scaling: runs as ctest's ui_scaling";
  if (ScaledRunDpi()) GTEST_SKIP() << "a scaled copy itself";
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const wchar_t kDesktop[] = L"Control Panel\\Desktop";
  for (DWORD dpi : {96u, 144u, 192u}) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegSetKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels", REG_DWORD, &dpi, sizeof(dpi)));
    ::SetEnvironmentVariableW(L"ROUSELY_SCALED_DPI", std::to_wstring(dpi).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --gtest_filter=ScaledWindows.* --gtest_color=no";
    ASSERT_TRUE(::CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                 &process));
    ::CloseHandle(process.hThread);
    const bool ended = ::WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0;
    DWORD code = 1;
    if (ended) ::GetExitCodeProcess(process.hProcess, &code);
    if (!ended) ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hProcess);
    EXPECT_TRUE(ended);
    EXPECT_EQ(0u, code) << "the windows failed at " << dpi << " DPI (their output is above)";
  }
  ::SetEnvironmentVariableW(L"ROUSELY_SCALED_DPI", nullptr);
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktop, L"LogPixels");
}

}  // namespace
