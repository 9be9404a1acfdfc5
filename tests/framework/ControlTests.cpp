// Control wrappers on real controls, the bitmap button's drawing through reflection, menus,
// fonts and owned handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FwTestSupport.h"
#include "framework/Framework.h"
#include "res/resource.h"

namespace {

// Exercises the framework's wrappers on live windows made from the program's own dialog templates,
// then menus, fonts and owning handles, which need no dialog. Two small dialogs bind wrapper
// members to template controls, one through AutoLoad in OnInitDialog and the other through
// DDX_Control in DoDataExchange, so Create has to succeed before a bound member is used. Drawing
// is checked by sending the dialog a WM_DRAWITEM aimed at a memory bitmap and comparing pixels
// with the loaded pictures. Ownership is checked by asking Windows about the raw handle once its
// owner has let go.
class AboutDialog : public fw::CDialog {
 public:
  AboutDialog() : fw::CDialog(IDD_ABOUTBOX) {}
  BOOL OnInitDialog() override {
    // The return value of OnInitDialog only settles the default focus, so the outcome of AutoLoad
    // is kept in a field for the test to read.
    loaded = m_donate.AutoLoad(IDC_DONATE, this);
    return TRUE;
  }
  BOOL loaded = FALSE;
  fw::CBitmapButton m_donate;
};

COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
  HDC dc = ::CreateCompatibleDC(nullptr);
  // GDI lets a bitmap be selected into only one DC at a time, so the old object goes back before
  // the DC is deleted; otherwise the next reader could not select the same bitmap.
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  const COLORREF colour = ::GetPixel(dc, x, y);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  return colour;
}

TEST(BitmapButton, AutoLoadTakesTheCaptionsBitmapsAndTheirSize) {
  AboutDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_ABOUTBOX));
  EXPECT_TRUE(dialog.loaded);
  for (const fw::UniqueBitmap* b : {&dialog.m_donate.m_bitmap, &dialog.m_donate.m_bitmapSel,
                                    &dialog.m_donate.m_bitmapFocus, &dialog.m_donate.m_bitmapDisabled})
    EXPECT_TRUE(*b);
  RECT rect{};
  dialog.m_donate.GetWindowRect(&rect);
  // The button window has taken the bitmap's 62 by 31 pixels, which are also the dimensions of the
  // drawing target in the reflection test.
  EXPECT_EQ(62, rect.right - rect.left);
  EXPECT_EQ(31, rect.bottom - rect.top);
}

TEST(BitmapButton, DrawStateChoosesTheBitmap) {
  AboutDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_ABOUTBOX));
  const fw::CBitmapButton& b = dialog.m_donate;
  struct Case {
    UINT state;
    HBITMAP expected;
  };
  // The combined states fix the precedence: selected wins over focus, and focus wins over
  // disabled, so ODS_FOCUS | ODS_DISABLED gives the focus bitmap. The table holds borrowed
  // handles, valid while the dialog lives.
  const Case cases[] = {
      {0, b.m_bitmap.get()},
      {ODS_SELECTED, b.m_bitmapSel.get()},
      {ODS_FOCUS, b.m_bitmapFocus.get()},
      {ODS_DISABLED, b.m_bitmapDisabled.get()},
      {ODS_SELECTED | ODS_FOCUS, b.m_bitmapSel.get()},
      {ODS_FOCUS | ODS_DISABLED, b.m_bitmapFocus.get()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, b.BitmapForState(c.state)) << c.state;

  // With only the normal bitmap, every state shows it.
  fw::CBitmapButton plain;
  // This button has no window; loading and choosing bitmaps work without one.
  EXPECT_TRUE(plain.LoadBitmaps(L"PAYPALU"));
  for (const Case& c : cases) EXPECT_EQ(plain.m_bitmap.get(), plain.BitmapForState(c.state)) << c.state;
  // A missing optional bitmap makes LoadBitmaps say so, and leaves the others loaded.
  EXPECT_FALSE(plain.LoadBitmaps(L"PAYPALU", L"NOSUCHBITMAP"));
  EXPECT_TRUE(plain.m_bitmap);
  // The second call named a missing selected bitmap, so that slot is empty although the normal one
  // is loaded.
  EXPECT_FALSE(plain.m_bitmapSel);
  EXPECT_FALSE(plain.LoadBitmaps(L"NOSUCHBITMAP"));
}

TEST(BitmapButton, ParentReflectsDrawItemAndTheButtonPaintsTheStatesBitmap) {
  AboutDialog dialog;
  ASSERT_TRUE(dialog.Create(IDD_ABOUTBOX));
  HWND button = dialog.m_donate.m_hWnd;
  BITMAPINFO info{};
  // The negative height makes the bitmap top-down, with row 0 at the top, in 32-bit colour.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 62, -31, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  fw::UniqueBitmap target(::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  ASSERT_TRUE(target);
  // The one target serves every case without being cleared, so each state has to paint over the
  // picture before it.
  HGDIOBJ old = ::SelectObject(dc, target.get());

  struct Case {
    UINT state;
    const fw::UniqueBitmap* source;
  };
  const Case cases[] = {{0, &dialog.m_donate.m_bitmap},
                        {ODS_SELECTED, &dialog.m_donate.m_bitmapSel},
                        {ODS_DISABLED, &dialog.m_donate.m_bitmapDisabled}};
  for (const Case& c : cases) {
    DRAWITEMSTRUCT item{ODT_BUTTON, IDC_DONATE, 0, ODA_DRAWENTIRE, c.state, button, dc, {0, 0, 62, 31}, 0};
    // Windows sends WM_DRAWITEM to the parent of an owner-drawn button, so the message goes to the
    // dialog. TRUE means it was handled, and the pixels then show that the button itself painted.
    EXPECT_EQ(TRUE, dialog.SendMessage(WM_DRAWITEM, IDC_DONATE, reinterpret_cast<LPARAM>(&item)));
    ::GdiFlush();
    // The button's fill, middle left: it differs between the three pictures.
    for (const POINT p : {POINT{8, 15}, POINT{31, 4}})
      EXPECT_EQ(PixelOf(c.source->get(), p.x, p.y), ::GetPixel(dc, p.x, p.y)) << c.state;
  }
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  // Keeps the loop meaningful: if the normal and disabled pictures had the same colour here,
  // painting the wrong one would go unnoticed at this point.
  EXPECT_NE(PixelOf(dialog.m_donate.m_bitmap.get(), 8, 15), PixelOf(dialog.m_donate.m_bitmapDisabled.get(), 8, 15));
}

class ConfigDialog : public fw::CDialog {
 public:
  ConfigDialog() : fw::CDialog(IDD_CONFIG) {}
  // Runs during Create and ties each member to its template control, so the tests can use the
  // wrappers straight away.
  void DoDataExchange(fw::CDataExchange* dx) override {
    fw::DDX_Control(dx, IDC_PLAYLIST, m_list);
    fw::DDX_Control(dx, IDC_RAMP_SLIDER, m_slider);
    fw::DDX_Control(dx, IDC_SNOOZE_SPIN, m_spin);
    fw::DDX_Control(dx, IDC_INCREASE_VOLUME, m_check);
    fw::DDX_Control(dx, IDC_SNOOZE_EDIT, m_edit);
  }
  fw::CComboBox m_list;
  fw::CSliderCtrl m_slider;
  fw::CSpinButtonCtrl m_spin;
  fw::CButton m_check;
  fw::CEdit m_edit;
};

class ControlTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so control contents never carry over. A failed
  // ASSERT here also skips the test body, which would otherwise work on unattached wrappers.
  void SetUp() override { ASSERT_TRUE(dialog.Create(IDD_CONFIG)); }
  ConfigDialog dialog;
};

TEST_F(ControlTest, ComboBoxKeepsItsItemsInOrder) {
  fw::CComboBox& list = dialog.m_list;
  EXPECT_EQ(0, list.AddString(L"Morning"));
  EXPECT_EQ(1, list.AddString(L"Evening"));  // unsorted: appended
  // Inserting at 1 pushes Evening to index 2, giving Morning, Noon, Evening.
  EXPECT_EQ(1, list.InsertString(1, L"Noon"));
  EXPECT_EQ(3, list.GetCount());
  EXPECT_EQ(L"Noon", list.GetLBText(1));
  // An index past the end yields an empty string instead of a failure.
  EXPECT_EQ(L"", list.GetLBText(7));
  EXPECT_EQ(CB_ERR, list.GetCurSel());
  EXPECT_EQ(2, list.SetCurSel(2));
  EXPECT_EQ(2, list.GetCurSel());
  // DeleteString answers how many items are left, here two, and the rest move down, so Noon
  // becomes item 0.
  EXPECT_EQ(2, list.DeleteString(0));
  EXPECT_EQ(L"Noon", list.GetLBText(0));
  list.ResetContent();
  EXPECT_EQ(0, list.GetCount());
}

TEST_F(ControlTest, SliderRangePageAndPosition) {
  fw::CSliderCtrl& slider = dialog.m_slider;
  slider.SetRange(10, 120);
  EXPECT_EQ(10, slider.GetRangeMin());
  EXPECT_EQ(120, slider.GetRangeMax());
  const int previous = slider.SetPageSize(10);
  EXPECT_EQ(10, slider.GetPageSize());
  // Setting the page size answers the one it replaces, so this both checks the 10 and restores the
  // original.
  EXPECT_EQ(10, slider.SetPageSize(previous));
  struct Case {
    int set;
    int got;
  };
  // Positions outside 10 to 120 are clamped to the nearer end: 5 becomes 10 and 500 becomes 120.
  for (const Case c : {Case{45, 45}, Case{5, 10}, Case{500, 120}}) {
    slider.SetPos(c.set);
    EXPECT_EQ(c.got, slider.GetPos()) << c.set;
  }
}

TEST_F(ControlTest, SpinRangeAndBuddy) {
  dialog.m_spin.SetRange(1, 60);
  int lower = 0, upper = 0;
  dialog.m_spin.GetRange(lower, upper);
  EXPECT_EQ(1, lower);
  EXPECT_EQ(60, upper);
  dialog.m_spin.SetPos(12);
  EXPECT_EQ(12, dialog.m_spin.GetPos());
  // UDS_SETBUDDYINT: the edit shows the position.
  EXPECT_EQ(L"12", dialog.m_edit.GetWindowText());
}

TEST_F(ControlTest, ButtonCheckAndStyle) {
  EXPECT_EQ(BST_UNCHECKED, dialog.m_check.GetCheck());
  dialog.m_check.SetCheck(BST_CHECKED);
  EXPECT_EQ(BST_CHECKED, dialog.m_check.GetCheck());
  // The mask drops style bits of no interest; within it exactly BS_AUTOCHECKBOX and BS_MULTILINE
  // must be set.
  EXPECT_EQ(static_cast<UINT>(BS_AUTOCHECKBOX | BS_MULTILINE), dialog.m_check.GetButtonStyle() & 0x2F0F);
}

TEST_F(ControlTest, CreatedButtonIsAChildWithItsId) {
  fw::CButton made;
  ASSERT_TRUE(made.Create(L"made", WS_CHILD | BS_PUSHBUTTON, RECT{1, 2, 41, 22}, &dialog, 777));
  EXPECT_EQ(made.m_hWnd, dialog.GetDlgItem(777));
  EXPECT_EQ(L"made", made.GetWindowText());
  // Create also registers the wrapper, so looking up the window gives this very object and not
  // another wrapper.
  EXPECT_EQ(&made, fw::CWnd::FromHandle(made.m_hWnd));
}

TEST_F(ControlTest, ToolTipRegistersToolsAndChangesTheirText) {
  fw::CToolTipCtrl tip;
  ASSERT_TRUE(tip.Create(&dialog.m_check));
  EXPECT_TRUE(tip.GetStyle() & WS_POPUP);
  EXPECT_EQ(0, tip.GetToolCount());
  RECT client{};
  dialog.m_check.GetClientRect(&client);
  EXPECT_TRUE(tip.AddTool(&dialog.m_check, L"first", &client, 1));
  EXPECT_EQ(1, tip.GetToolCount());
  EXPECT_EQ(L"first", tip.GetText(&dialog.m_check, 1));
  // A tool is identified by its window and id together, so the same pair replaces the text and the
  // count stays at one.
  tip.UpdateTipText(L"second", &dialog.m_check, 1);
  EXPECT_EQ(L"second", tip.GetText(&dialog.m_check, 1));
  EXPECT_EQ(1, tip.GetToolCount());
  // A tool that is the window itself (id 0).
  EXPECT_TRUE(tip.AddTool(&dialog.m_list, L"whole", nullptr, 0));
  EXPECT_EQ(2, tip.GetToolCount());
  EXPECT_EQ(L"whole", tip.GetText(&dialog.m_list, 0));
  MSG move{dialog.m_check.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2), 0, {}};
  tip.RelayEvent(&move);  // accepted without a window of its own being involved
  tip.Activate(FALSE);
  tip.DestroyWindow();
  EXPECT_EQ(nullptr, tip.m_hWnd);
}

TEST(Menu, LoadCheckDetachAndDestroy) {
  fw::CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDR_TRAYMENU));
  EXPECT_FALSE(menu.LoadMenu(IDR_TRAYMENU));  // holds one already
  HMENU popup = menu.GetSubMenu(0);
  ASSERT_TRUE(popup);
  // The bar holds a single pop-up, so index 1 has nothing to answer.
  EXPECT_EQ(nullptr, menu.GetSubMenu(1));
  EXPECT_EQ(1, menu.GetMenuItemCount());
  // Through the pop-up: CheckMenuItem answers the previous state.
  fw::CMenu view;
  ASSERT_TRUE(view.Attach(popup));
  // The previous state is checked, so the template itself loads this item with its check mark on.
  EXPECT_EQ(static_cast<UINT>(MF_CHECKED), view.CheckMenuItem(ID_ENABLE_ALARM, MF_BYCOMMAND | MF_UNCHECKED));
  EXPECT_EQ(static_cast<UINT>(MF_UNCHECKED), view.CheckMenuItem(ID_ENABLE_ALARM, MF_BYCOMMAND | MF_CHECKED));
  // An unknown id answers -1, seen here as an unsigned value.
  EXPECT_EQ(0xFFFFFFFFu, view.CheckMenuItem(12345, MF_BYCOMMAND | MF_CHECKED));
  // The view only borrowed the pop-up. It has to let go before it is destroyed, or two owners
  // would hold one handle.
  EXPECT_EQ(popup, view.Detach());  // the pop-up belongs to the menu bar

  fw::CMenu moved(std::move(menu));
  EXPECT_EQ(nullptr, menu.m_hMenu);
  HMENU handle = moved.GetSafeHmenu();
  EXPECT_TRUE(::IsMenu(handle));
  {
    fw::CMenu owner;
    // Move assignment passes the handle on again, so leaving this scope destroys the menu exactly
    // once.
    owner = std::move(moved);
  }
  EXPECT_FALSE(::IsMenu(handle));
}

TEST(Font, PointFontHasTheFaceAndTheScreenHeight) {
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  struct Case {
    int tenths;
    const wchar_t* face;
  };
  for (const Case c : {Case{60, L"Arial"}, Case{200, L"Arial"}}) {
    fw::CFont font;
    ASSERT_TRUE(font.CreatePointFont(c.tenths, c.face));
    EXPECT_FALSE(font.CreatePointFont(c.tenths, c.face));  // one font per object
    LOGFONTW info{};
    ASSERT_EQ(static_cast<int>(sizeof(info)), ::GetObjectW(font, sizeof(info), &info));
    EXPECT_STREQ(c.face, info.lfFaceName);
    // There are 72 points to an inch and sizes come in tenths, hence 720. At 96 dpi, 60 gives -8
    // and 200 gives -27 after rounding; the minus sign asks for character height, not cell height.
    EXPECT_EQ(-::MulDiv(dpi, c.tenths, 720), info.lfHeight);
    // Fetched before DeleteObject, since the raw value is needed afterwards to show that the GDI
    // object is gone.
    HFONT handle = font.GetSafeHandle();
    EXPECT_TRUE(font.DeleteObject());
    EXPECT_EQ(0, ::GetObjectW(handle, sizeof(info), &info));
  }
}

TEST(Handles, OwnersCloseOnceAndMove) {
  HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD flags = 0;
  {
    fw::UniqueKernelHandle event(raw);
    EXPECT_TRUE(event);
    fw::UniqueKernelHandle moved(std::move(event));
    EXPECT_FALSE(event);
    EXPECT_EQ(raw, moved.get());
    EXPECT_TRUE(::GetHandleInformation(raw, &flags));
  }
  // Failure here shows that the moved-to owner closed the event. It is asked at once, before
  // Windows can give the same value to a new handle.
  EXPECT_FALSE(::GetHandleInformation(raw, &flags));

  // INVALID_HANDLE_VALUE is no handle to close.
  fw::UniqueKernelHandle invalid(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(invalid);

  HMENU menu = ::CreatePopupMenu();
  fw::UniqueMenu owned(menu);
  // release hands the menu back undestroyed; the reset pair below takes it again and then destroys
  // it.
  EXPECT_EQ(menu, owned.release());
  EXPECT_TRUE(::IsMenu(menu));
  owned.reset(menu);
  owned.reset();
  EXPECT_FALSE(::IsMenu(menu));

  HBRUSH brush = ::CreateSolidBrush(RGB(1, 2, 3));
  {
    fw::UniqueGdiObject gdi(brush);
    LOGBRUSH info{};
    EXPECT_NE(0, ::GetObjectW(brush, sizeof(info), &info));
  }
  LOGBRUSH info{};
  // GetObjectW answers 0 for a deleted object, so the brush went with its owner.
  EXPECT_EQ(0, ::GetObjectW(brush, sizeof(info), &info));
}

}  // namespace
