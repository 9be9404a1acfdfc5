// The program's resources as the test executable carries them: dialog templates control by
// control, menus, accelerators, icons, bitmaps, strings and manifest; and the message-box seam.
#include <gtest/gtest.h>

#include <compare>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "FwTestSupport.h"
#include "support/IconGroup.h"
#include "framework/Framework.h"
#include "res/resource.h"
#include "version.h"

namespace {

// Copies a resource's raw bytes out of the module. A resource that isn't there gives an empty
// vector instead of a failure, so callers decide what absence means: ReadTemplate returns a
// default Template for it.
std::vector<BYTE> ResourceBytes(LPCWSTR type, LPCWSTR name) {
  HINSTANCE module = fw::ResourceInstance();
  HRSRC info = ::FindResourceW(module, name, type);
  if (!info) return {};
  const auto* data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, info)));
  return std::vector<BYTE>(data, data + ::SizeofResource(module, info));
}

// ---- dialog templates, read as the dialog manager reads them ----

struct Item {
  // Signed, so that the id -1 of controls nobody addresses compares directly with the expected
  // lists.
  int id;
  std::wstring className;
  std::wstring text;
  // Dialog units as the template stores them, not pixels.
  int x, y, cx, cy;
  DWORD style;
};

// What the tests need from a dialog template. The defaults are what ReadTemplate returns for an
// absent resource, so the tests' comparisons fail on it without touching memory.
struct Template {
  DWORD style = 0;
  int cx = 0, cy = 0;
  std::wstring caption;
  int pointSize = 0;
  std::wstring font;
  std::vector<Item> items;
};

// A cursor over the template's bytes. It keeps a reference, not a copy, so the vector must outlive
// the reader; ReadTemplate declares the two in that order.
class Reader {
 public:
  explicit Reader(const std::vector<BYTE>& data) : m_data(data) {}
  template <class T>
  T Get() {
    T value{};
    // A read that would cross the end leaves the zero in value, yet the offset still moves on. A
    // truncated template therefore yields zeros from there on instead of reading out of bounds.
    // The memcpy also spares T any alignment demand.
    if (m_offset + sizeof(T) <= m_data.size()) std::memcpy(&value, m_data.data() + m_offset, sizeof(T));
    m_offset += sizeof(T);
    return value;
  }
  std::wstring String() {
    std::wstring s;
    // Consumes the closing NUL too, which leaves the offset on the next field. Past the end Get
    // returns 0, so an unterminated string stops there as well.
    for (wchar_t c = Get<wchar_t>(); c && m_offset <= m_data.size(); c = Get<wchar_t>()) s.push_back(c);
    return s;
  }
  // A string, an ordinal (written as "#n") or nothing.
  std::wstring StringOrOrdinal() {
    // The first word decides the form: 0 is nothing and takes only that word, while 0xFFFF
    // announces one more word, the ordinal. The words 0xFFFF 0x0080 thus come back as "#128".
    const WORD first = Get<WORD>();
    if (first == 0) return {};
    if (first == 0xFFFF) return L"#" + std::to_wstring(Get<WORD>());
    // The word just read was already the string's first character, so step back and let String
    // read it again.
    m_offset -= sizeof(WORD);
    return String();
  }
  // Rounds the offset up to a multiple of four and leaves a multiple alone: 5 becomes 8, 8 stays
  // 8. Offsets count from the start of the template, which is what its padding is relative to.
  void AlignDword() { m_offset = (m_offset + 3) & ~size_t{3}; }
  void Skip(size_t n) { m_offset += n; }

 private:
  const std::vector<BYTE>& m_data;
  size_t m_offset = 0;
};

// Templates name the predefined window classes by ordinal, while the expected lists and
// GetClassNameW use names. "#128" becomes "Button"; a real name such as "msctls_trackbar32", or an
// ordinal not in the table, passes through unchanged.
std::wstring ClassName(const std::wstring& raw) {
  static const std::pair<const wchar_t*, const wchar_t*> ordinals[] = {
      {L"#128", L"Button"}, {L"#129", L"Edit"}, {L"#130", L"Static"}, {L"#131", L"ListBox"}, {L"#133", L"ComboBox"}};
  for (const auto& [ordinal, name] : ordinals)
    if (raw == ordinal) return name;
  return raw;
}

// Walks the extended dialog template field by field. The order and width of the reads are the
// format itself, so fields nobody checks are still read: dropping one would shift everything
// behind it.
Template ReadTemplate(UINT id) {
  const std::vector<BYTE> data = ResourceBytes(RT_DIALOG, MAKEINTRESOURCEW(id));
  Template t;
  if (data.empty()) return t;
  Reader r(data);
  // The checks in here are EXPECT, not ASSERT, because googletest's fatal assertions only compile
  // in functions returning void. After a mismatch the reading goes on, bounded by Reader.
  EXPECT_EQ(1, r.Get<WORD>());       // version
  EXPECT_EQ(0xFFFF, r.Get<WORD>());  // extended template
  r.Get<DWORD>();                    // help id
  r.Get<DWORD>();                    // extended style
  t.style = r.Get<DWORD>();
  const WORD count = r.Get<WORD>();
  // The dialog's own x and y, read only to get to its size.
  r.Get<short>();
  r.Get<short>();
  t.cx = r.Get<short>();
  t.cy = r.Get<short>();
  EXPECT_EQ(L"", r.StringOrOrdinal());  // menu
  EXPECT_EQ(L"", r.StringOrOrdinal());  // class
  t.caption = r.String();
  // The font fields exist only when this bit is set. DS_SHELLFONT contains DS_SETFONT, so
  // templates with either style come through here.
  if (t.style & DS_SETFONT) {
    t.pointSize = r.Get<WORD>();
    // Weight, then italic and character set as one byte each; they stand between the point size
    // and the font's name.
    r.Get<WORD>();
    r.Get<BYTE>();
    r.Get<BYTE>();
    t.font = r.String();
  }
  for (WORD i = 0; i < count; ++i) {
    // Each item starts on a four-byte boundary, but the strings and creation data before it can
    // end on any even or odd offset. Without this step the item's fields would be read from its
    // padding.
    r.AlignDword();
    Item item;
    // Help id and extended style; in the extended format they come before the style.
    r.Get<DWORD>();
    r.Get<DWORD>();
    item.style = r.Get<DWORD>();
    item.x = r.Get<short>();
    item.y = r.Get<short>();
    item.cx = r.Get<short>();
    item.cy = r.Get<short>();
    // The extended template stores the id in 32 bits, so the cast turns 0xFFFFFFFF into -1.
    item.id = static_cast<int>(r.Get<DWORD>());
    item.className = ClassName(r.StringOrOrdinal());
    // The title may be an ordinal too, as for the about box's icon. It does not go through
    // ClassName, so "#128" stays as it is here.
    item.text = r.StringOrOrdinal();
    // The argument is evaluated first: it reads the word holding the size of the creation data,
    // and Skip then passes over that many bytes.
    r.Skip(r.Get<WORD>());
    t.items.push_back(item);
  }
  return t;
}

// ExpectItems compares the whole style word, so the lists spell out every bit on top of this,
// including the group and tab stops.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Compares the lists position by position, so a swapped pair of controls fails even if both are
// otherwise right. A fatal failure in here leaves only this helper, and the calling test goes on.
void ExpectItems(const std::vector<Item>& expected, const std::vector<Item>& actual) {
  // Has to be fatal: the loop below indexes actual with positions of expected.
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Item& e = expected[i];
    const Item& a = actual[i];
    SCOPED_TRACE("item " + std::to_string(i) + " id " + std::to_string(e.id));
    EXPECT_EQ(e.id, a.id);
    // Window class names are not case-sensitive, so neither is this comparison.
    EXPECT_EQ(0, ::lstrcmpiW(e.className.c_str(), a.className.c_str()))
        << std::string(a.className.begin(), a.className.end());
    EXPECT_EQ(e.text, a.text);
    EXPECT_EQ(e.x, a.x);
    EXPECT_EQ(e.y, a.y);
    EXPECT_EQ(e.cx, a.cx);
    EXPECT_EQ(e.cy, a.cy);
    EXPECT_EQ(e.style, a.style) << std::hex << e.style << " " << a.style;
  }
}

constexpr DWORD kHidden = WS_CHILD;  // a label no one sees, only screen readers

// The expected configuration dialog, in template order, built once on the first call. The order
// carries meaning: it is the tab order, a label names the control after it, and the spin control
// with UDS_AUTOBUDDY takes the window just before it, the snooze edit, as its buddy. Moving an
// entry therefore describes a different dialog, not the same one listed differently.
const std::vector<Item>& ConfigItems() {
  static const std::vector<Item> items = {
      // Labels without WS_VISIBLE name the controls after them that have none on screen.
      {IDC_ALARMS_LABEL, L"Static", L"Alarms", 12, 10, 122, 8, kHidden | SS_LEFT},
      {IDC_ALARM_LIST, L"ComboBox", L"", 12, 10, 122, 62, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
      {IDC_ADD, L"Button", L"A&dd", 22, 26, 44, 13, kChild | BS_PUSHBUTTON | WS_TABSTOP},
      {IDC_DELETE, L"Button", L"De&lete", 77, 26, 46, 13, kChild | BS_PUSHBUTTON | WS_TABSTOP},
      {IDC_SCHEDULE_GROUP, L"Button", L"Sc&hedule", 16, 41, 168, 75, kChild | BS_GROUPBOX},
      {IDC_TIME_LABEL, L"Static", L"&Time: ", 27, 53, 20, 8, kChild | SS_LEFT | WS_GROUP},
      {IDC_HOUR, L"ComboBox", L"", 49, 51, 27, 94, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
      // Ends short of the minute list (it overlapped it by one unit, and rounding at 150 % by a pixel).
      {IDC_COLON_LABEL, L"Static", L":", 81, 53, 6, 8, kChild | SS_LEFTNOWORDWRAP | WS_GROUP},
      {IDC_MINUTE_LABEL, L"Static", L"Min&ute", 88, 51, 27, 8, kHidden | SS_LEFT},
      {IDC_MINUTE, L"ComboBox", L"", 88, 51, 27, 94, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
      {IDC_SUNDAY, L"Button", L"Sunday", 126, 51, 40, 10, kChild | BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP},
      {IDC_MONDAY, L"Button", L"Monday", 22, 68, 41, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
      {IDC_TUESDAY, L"Button", L"Tuesday", 76, 68, 43, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
      {IDC_WEDNESDAY, L"Button", L"Wednesday", 126, 68, 54, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
      {IDC_THURSDAY, L"Button", L"Thursday", 22, 85, 46, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
      {IDC_FRIDAY, L"Button", L"Friday", 76, 85, 36, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
      {IDC_SATURDAY, L"Button", L"Saturday", 126, 85, 45, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
      // Moved left: the alarm's own playlist stands beside it.
      {IDC_ENABLE_ALARM, L"Button", L"E&nable this Alarm?", 22, 101, 74, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
      {IDC_ALARM_PLAYLIST_LABEL, L"Static", L"Pla&ylist of this alarm", 99, 99, 82, 8, kHidden | SS_LEFT},
      {IDC_ALARM_PLAYLIST, L"ComboBox", L"", 99, 99, 82, 94, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
      // Beside the weekdays, shown while none is ticked: the one date the alarm rings on.
      {IDC_ALARM_DATE_LABEL, L"Static", L"On date", 190, 66, 64, 8, kHidden | SS_LEFT},
      {IDC_ALARM_DATE, L"SysDateTimePick32", L"", 190, 66, 64, 14,
       kChild | DTS_SHORTDATEFORMAT | DTS_SHOWNONE | WS_TABSTOP},
      {IDC_PLAYLIST_LABEL, L"Static", L"&Playlist", 12, 123, 175, 8, kHidden | SS_LEFT},
      {IDC_PLAYLIST, L"ComboBox", L"", 12, 123, 175, 69, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
      {IDC_SHUFFLE, L"Button", L"&Shuffle Play", 40, 142, 55, 11, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
      {IDC_REFRESH, L"Button", L"Re&fresh", 108, 141, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
      {IDC_INCREASE_VOLUME, L"Button", L"&Increase\nVolume", 15, 163, 47, 19,
       kChild | BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP},
      {IDC_RAMP_LABEL, L"Static", L"Seconds to full &volume", 70, 161, 122, 8, kHidden | SS_LEFT},
      {IDC_RAMP_SLIDER, L"msctls_trackbar32", L"", 70, 161, 122, 27, kChild | TBS_BOTH | TBS_TOOLTIPS | WS_TABSTOP},
      {IDC_MINIMIZE, L"Button", L"&Minimize iTunes\non Alarm", 15, 191, 67, 20,
       kChild | BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP},
      {IDC_RUN_AT_STARTUP, L"Button", L"&Run Rousely\nat Startup", 107, 191, 67, 20,
       kChild | BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP},
      {IDC_ENABLE_SNOOZE, L"Button", L"&Enable Snooze", 15, 218, 63, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
      {IDC_PAUSE_ON_ACCESS, L"Button", L"Pause on \nComputer &Access", 107, 215, 73, 16,
       kChild | BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP},
      {IDC_SNOOZE_LABEL, L"Static", L"Snoo&ze Time:", 45, 243, 46, 8, kChild | SS_LEFT | WS_GROUP},
      {IDC_SNOOZE_EDIT, L"Edit", L"", 94, 241, 30, 14,
       kChild | ES_NUMBER | ES_RIGHT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
      // Its text is its name: the arrows have no label of their own.
      {IDC_SNOOZE_SPIN, L"msctls_updown32", L"Snooze minutes", 124, 241, 11, 14,
       kChild | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS},
      {IDC_MINUTES_LABEL, L"Static", L"minutes", 127, 243, 26, 8, kChild | SS_LEFT | WS_GROUP},
      // The later options, below everything else.
      {IDC_FALLBACK_SOUND, L"Button", L"Play a &built-in alarm if iTunes fails", 15, 262, 170, 10,
       kChild | BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP},
      {IDC_RESTORE_VOLUME, L"Button", L"Put iTunes' volume bac&k after Stop", 15, 275, 170, 10,
       kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
      {IDC_WAKE_COMPUTER, L"Button", L"&Wake the computer for alarms", 15, 288, 170, 10,
       kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
      // Beside the last options, so the dialog keeps its height.
      {IDC_STOP_RINGING_LABEL, L"Static", L"Stop rin&ging after", 190, 264, 64, 8, kChild | SS_LEFT | WS_GROUP},
      {IDC_STOP_RINGING, L"ComboBox", L"", 190, 275, 64, 60, kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
      // Last in the tab order, though they sit at the top right.
      {IDOK, L"Button", L"&OK", 142, 7, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
      {IDCANCEL, L"Button", L"&Cancel", 142, 24, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP},
  };
  return items;
}

TEST(DialogTemplates, ConfigurationDialogHasItsFortyFourControlsInOrder) {
  const Template t = ReadTemplate(IDD_CONFIG);
  EXPECT_EQ(L"Configure Alarms", t.caption);
  EXPECT_EQ(262, t.cx);  // widened for the date and the end of a ringing nobody answers
  EXPECT_EQ(302, t.cy);  // grown by the three options; everything above them stays
  EXPECT_EQ(8, t.pointSize);
  EXPECT_EQ(L"MS Shell Dlg", t.font);
  // DS_SETFONT and DS_FIXEDSYS together are the same bits as DS_SHELLFONT, which the other two
  // dialogs' tests use.
  EXPECT_EQ(static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS), t.style);
  // Guards the expected list itself: a control dropped from both the list and the template would
  // still satisfy ExpectItems.
  EXPECT_EQ(44u, ConfigItems().size());
  ExpectItems(ConfigItems(), t.items);
}

TEST(DialogTemplates, AboutBox) {
  const Template t = ReadTemplate(IDD_ABOUTBOX);
  EXPECT_EQ(L"About Rousely", t.caption);
  EXPECT_EQ(235, t.cx);
  EXPECT_EQ(55, t.cy);
  EXPECT_EQ(8, t.pointSize);
  EXPECT_EQ(L"MS Shell Dlg", t.font);
  EXPECT_EQ(static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT | DS_CENTER), t.style);
  // Fatal because the third item is read right below.
  ASSERT_EQ(5u, t.items.size());
  // The second text line's wording is ours: only its place is fixed.
  const std::wstring secondLine = t.items[2].text;
  // The actual text goes into the expected list, so ExpectItems' text comparison holds by
  // construction for this item. This check is the only one its wording has to meet.
  EXPECT_FALSE(secondLine.empty());
  // The icon's text is the resource ordinal 128 in the reader's "#n" form, not the Button class of
  // the same number.
  ExpectItems(
      {
          {-1, L"Static", L"#128", 11, 17, 20, 20, kChild | SS_ICON},
          {-1, L"Static", L"" ROUSELY_VERSION_TEXT, 40, 10, 119, 8, kChild | SS_NOPREFIX | WS_GROUP},
          {-1, L"Static", secondLine, 40, 25, 119, 8, kChild | WS_GROUP},
          {IDOK, L"Button", L"OK", 178, 7, 50, 16, kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
          {IDC_DONATE, L"Button", L"PAYPAL", 182, 25, 41, 19, kChild | BS_OWNERDRAW | BS_BITMAP | WS_TABSTOP},
      },
      t.items);
}

// The style comparison is exact, so it also rules out a system menu; the separate check below
// names that one rule when it fails.
TEST(DialogTemplates, WakeUpDialogHasNoSystemMenuAndTwoFlatButtons) {
  const Template t = ReadTemplate(IDD_SNOOZE);
  EXPECT_EQ(L"WAKE UP", t.caption);
  EXPECT_EQ(154, t.cx);
  EXPECT_EQ(74, t.cy);
  EXPECT_EQ(static_cast<DWORD>(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SYSMODAL | DS_SHELLFONT | DS_CENTER),
            t.style);
  EXPECT_EQ(0u, t.style & WS_SYSMENU);
  ExpectItems(
      {
          {IDOK, L"Button", L"SNOOOOOZE", 7, 7, 140, 41, kChild | BS_DEFPUSHBUTTON | BS_FLAT | WS_TABSTOP},
          {IDC_STOP, L"Button", L"Stop", 127, 56, 20, 11, kChild | BS_PUSHBUTTON | BS_FLAT | WS_TABSTOP},
      },
      t.items);
}

// Holds the parsed template against what the dialog manager really builds from it. Controls are
// created in template order and each goes below the one before, so walking from GW_CHILD by
// GW_HWNDNEXT must meet them in the order of t.items.
TEST(DialogTemplates, EveryTemplateCreatesWithItsControlsInZOrder) {
  for (UINT id : {IDD_ABOUTBOX, IDD_CONFIG, IDD_SNOOZE}) {
    SCOPED_TRACE(id);
    const Template t = ReadTemplate(id);
    fw::CDialog dialog(id);
    ASSERT_TRUE(dialog.Create(id));
    EXPECT_EQ(t.caption, dialog.GetWindowText());
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(dialog.m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
      children.push_back(child);
    // Fatal, since the loop indexes t.items with positions of children.
    ASSERT_EQ(t.items.size(), children.size());
    for (size_t i = 0; i < children.size(); ++i) {
      wchar_t className[64] = {};
      ::GetClassNameW(children[i], className, 64);
      EXPECT_EQ(0, ::lstrcmpiW(t.items[i].className.c_str(), className)) << i;
      // Narrowing to 16 bits and widening again gives -1 whether the id comes back as -1 or as
      // 65535. Ids up to 32767 are unchanged.
      EXPECT_EQ(t.items[i].id, static_cast<int>(static_cast<short>(::GetDlgCtrlID(children[i])))) << i;
    }
  }
}

// Looks at the live window, since ReadTemplate drops the extended style. The topmost bit comes
// from DS_SYSMODAL in the template, which makes the system add WS_EX_TOPMOST.
TEST(DialogTemplates, WakeUpDialogIsTopmost) {
  fw::CDialog dialog(IDD_SNOOZE);
  ASSERT_TRUE(dialog.Create(IDD_SNOOZE));
  EXPECT_TRUE(dialog.GetExStyle() & WS_EX_TOPMOST);
  EXPECT_FALSE(dialog.GetStyle() & WS_SYSMENU);
}

// ---- menus and accelerators ----

struct MenuItem {
  // Zero for a separator, which is also what GetMenuItemID returns for one.
  UINT id;
  const wchar_t* text;
  UINT state;  // MF_CHECKED, MF_GRAYED, MF_SEPARATOR bits
};

// Checks one popup item by item, by position, because separators have no id to find them by. The
// count comes first and is fatal, so a missing item isn't reported again as a mismatch on each
// line after it.
void ExpectPopup(HMENU popup, const std::vector<MenuItem>& expected) {
  ASSERT_EQ(static_cast<int>(expected.size()), ::GetMenuItemCount(popup));
  for (size_t i = 0; i < expected.size(); ++i) {
    const UINT pos = static_cast<UINT>(i);
    wchar_t text[64] = {};
    ::GetMenuStringW(popup, pos, text, 64, MF_BYPOSITION);
    // GetMenuItemID returns -1 for an item that opens a submenu, so such an item can't pass for a
    // plain command.
    EXPECT_EQ(expected[i].id, ::GetMenuItemID(popup, static_cast<int>(pos))) << i;
    EXPECT_STREQ(expected[i].text, text) << i;
    // Keeps only the bits the expected lists state. A separator that reports MF_SEPARATOR with
    // MF_GRAYED is then cut down to MF_SEPARATOR alone by the next step.
    UINT state = ::GetMenuState(popup, pos, MF_BYPOSITION) & (MF_CHECKED | MF_GRAYED | MF_SEPARATOR);
    // Separators count as disabled on some systems: only their kind matters.
    if (state & MF_SEPARATOR) state = MF_SEPARATOR;
    EXPECT_EQ(expected[i].state, state) << i;
  }
}

TEST(Menus, TrayMenuItemsAndStates) {
  fw::CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDR_TRAYMENU));
  // The menu resource is a bar with a single popup; the commands are in that popup, hence the
  // submenu below.
  ASSERT_EQ(1, menu.GetMenuItemCount());
  ExpectPopup(menu.GetSubMenu(0), {
                                      {ID_CONFIGURE, L"&Configure", 0},
                                      {ID_ENABLE_ALARM, L"&Enable Alarm?", MF_CHECKED},
                                      {ID_CANCEL_SNOOZE, L"Cancel &Snooze", MF_GRAYED},
                                      {ID_SKIP_NEXT_ALARM, L"S&kip Next Alarm", MF_GRAYED},
                                      {ID_PAUSE_ALARMS, L"&Pause Alarms Until\u2026", 0},
                                      {ID_RESUME_ALARMS, L"&Resume Alarms", MF_GRAYED},
                                      {ID_TEST_LAUNCH, L"Test &Launch", 0},
                                      {0, L"", MF_SEPARATOR},
                                      {ID_APP_ABOUT, L"&About", 0},
                                      {ID_APP_EXIT, L"E&xit", 0},
                                  });
}

TEST(Menus, FrameMenu) {
  fw::CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDR_MAINFRAME));
  // Fatal, since the title loop and the three popups below rely on there being exactly these
  // positions.
  ASSERT_EQ(3, menu.GetMenuItemCount());
  const wchar_t* titles[] = {L"&File", L"&Edit", L"&Help"};
  for (int i = 0; i < 3; ++i) {
    wchar_t text[32] = {};
    menu.GetMenuString(static_cast<UINT>(i), text, 32, MF_BYPOSITION);
    EXPECT_STREQ(titles[i], text);
  }
  ExpectPopup(menu.GetSubMenu(0), {{ID_FILE_NEW_FRAME, L"New &Frame", 0}, {ID_APP_EXIT, L"E&xit", 0}});
  ExpectPopup(menu.GetSubMenu(1), {
                                      {ID_EDIT_UNDO, L"&Undo\tCtrl+Z", 0},
                                      {0, L"", MF_SEPARATOR},
                                      {ID_EDIT_CUT, L"Cu&t\tCtrl+X", 0},
                                      {ID_EDIT_COPY, L"&Copy\tCtrl+C", 0},
                                      {ID_EDIT_PASTE, L"&Paste\tCtrl+V", 0},
                                  });
  ExpectPopup(menu.GetSubMenu(2), {{ID_APP_ABOUT, L"&About Chimewake...", 0}});
}

// Compares the accelerators as a set, so their order in the resource doesn't matter, and uses the
// copied count to notice repeats.
TEST(Menus, FrameAccelerators) {
  HACCEL table = ::LoadAcceleratorsW(fw::ResourceInstance(), MAKEINTRESOURCEW(IDR_MAINFRAME));
  ASSERT_TRUE(table);
  ACCEL entries[32] = {};
  const int count = ::CopyAcceleratorTableW(table, entries, 32);
  struct Key {
    BYTE modifiers;
    WORD key;
    WORD command;
    // Gives the set its ordering and, as a defaulted three-way comparison also declares ==, the
    // equality the final check needs.
    auto operator<=>(const Key&) const = default;
  };
  std::set<Key> actual;
  for (int i = 0; i < count; ++i)
    actual.insert(
        {static_cast<BYTE>(entries[i].fVirt & (FCONTROL | FSHIFT | FALT | FVIRTKEY)), entries[i].key, entries[i].cmd});
  // Keys without FVIRTKEY would be character codes; with it, 'C' is the virtual key, so Ctrl+C
  // matches whatever the Caps Lock state.
  const BYTE v = FVIRTKEY;
  const std::set<Key> expected = {
      {v | FCONTROL, 'C', ID_EDIT_COPY},  {v | FCONTROL, VK_INSERT, ID_EDIT_COPY},
      {v | FCONTROL, 'V', ID_EDIT_PASTE}, {v | FSHIFT, VK_INSERT, ID_EDIT_PASTE},
      {v | FCONTROL, 'X', ID_EDIT_CUT},   {v | FSHIFT, VK_DELETE, ID_EDIT_CUT},
      {v | FCONTROL, 'Z', ID_EDIT_UNDO},  {v | FALT, VK_BACK, ID_EDIT_UNDO},
      {v, VK_F6, ID_NEXT_PANE},           {v | FSHIFT, VK_F6, ID_PREV_PANE},
  };
  // The set merges equal entries, so a duplicate would go unseen in it: ten keys with one repeated
  // make a count of 11 but still a set of ten.
  EXPECT_EQ(10, count);
  EXPECT_TRUE(expected == actual);
}

// ---- icons and bitmaps ----

std::vector<GroupEntry> IconGroup(UINT id) {
  // A missing group goes to the parser as an empty vector.
  return ParseIconGroup(ResourceBytes(RT_GROUP_ICON, MAKEINTRESOURCEW(id)));
}

std::vector<int> Sizes(const std::vector<GroupEntry>& group) {
  std::vector<int> sizes;
  for (const GroupEntry& e : group) sizes.push_back(IconSize(e));
  return sizes;
}

// Every size Windows asks for between 100 % and 200 % scaling, and the Start menu's 256.
const std::vector<int> kIconSizes = {16, 20, 24, 32, 40, 48, 64, 256};

// Checks the icon directory first, then loads each size. LoadImageW can stretch the nearest
// picture to the size asked for, so a loaded icon of the right size doesn't prove the size is in
// the group; the comparison with kIconSizes does, and it fixes the order too.
TEST(Icons, SizesAndDepths) {
  for (UINT id : {IDI_RED, IDI_GREEN, IDI_WARNING, IDR_MAINFRAME}) {
    const auto group = IconGroup(id);
    EXPECT_EQ(kIconSizes, Sizes(group)) << id;
    for (const GroupEntry& e : group) EXPECT_EQ(32, e.bitCount) << id;
    for (int size : kIconSizes) {
      fw::UniqueIcon icon(static_cast<HICON>(
          ::LoadImageW(fw::ResourceInstance(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
      ASSERT_TRUE(icon) << id << " at " << size;
      ICONINFO info{};
      ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
      // GetIconInfo creates both bitmaps for the caller, who has to delete them. Without these
      // owners each pass would leak two, 64 over four icons and eight sizes.
      fw::UniqueGdiObject colour(info.hbmColor), mask(info.hbmMask);
      BITMAP bitmap{};
      ::GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
      EXPECT_EQ(size, bitmap.bmWidth) << id;
      EXPECT_EQ(size, bitmap.bmHeight) << id;
    }
  }
}

// A group only lists its pictures; each is an RT_ICON resource of its own, found by the entry's
// id. The ids differ between groups, so the test compares the bytes behind them.
TEST(Icons, ApplicationIconIsTheGreenTrayPictureAtEverySize) {
  const auto app = IconGroup(IDR_MAINFRAME);
  const auto green = IconGroup(IDI_GREEN);
  const auto red = IconGroup(IDI_RED);
  // The size checks are fatal because one index runs through all the groups, and through
  // kIconSizes for the messages.
  ASSERT_EQ(kIconSizes.size(), app.size());
  ASSERT_EQ(kIconSizes.size(), green.size());
  ASSERT_EQ(kIconSizes.size(), red.size());
  for (size_t i = 0; i < app.size(); ++i) {
    const auto appImage = ResourceBytes(RT_ICON, MAKEINTRESOURCEW(app[i].id));
    EXPECT_EQ(ResourceBytes(RT_ICON, MAKEINTRESOURCEW(green[i].id)), appImage) << kIconSizes[i];
    // Also keeps the equality above honest: if every lookup came back empty, green would equal the
    // application's icon, but red would too, and this would fail.
    EXPECT_NE(ResourceBytes(RT_ICON, MAKEINTRESOURCEW(red[i].id)), appImage) << kIconSizes[i];
  }
  // The warning variant is its own picture at the green one's sizes.
  const auto warning = IconGroup(IDI_WARNING);
  ASSERT_EQ(kIconSizes.size(), warning.size());
  for (size_t i = 0; i < warning.size(); ++i)
    EXPECT_NE(ResourceBytes(RT_ICON, MAKEINTRESOURCEW(green[i].id)), ResourceBytes(RT_ICON, MAKEINTRESOURCEW(warning[i].id)))
        << i;
}

// The four bitmaps are named, not numbered, and differ in depth, so each case carries its own.
TEST(Bitmaps, DonationButtonBitmapsAreSixtyTwoByThirtyOne) {
  struct Case {
    const wchar_t* name;
    int bits;
  };
  for (const Case c : {Case{L"PAYPALU", 8}, Case{L"PAYPALD", 24}, Case{L"PAYPALF", 8}, Case{L"PAYPALX", 8}}) {
    // LR_CREATEDIBSECTION keeps the resource's own depth, where a plain load would convert the
    // picture to the display's. Width and height of 0 without LR_DEFAULTSIZE mean the bitmap's
    // real size.
    fw::UniqueBitmap bitmap(
        static_cast<HBITMAP>(::LoadImageW(fw::ResourceInstance(), c.name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    ASSERT_TRUE(bitmap);
    DIBSECTION section{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for another bitmap it returns
    // the smaller size of BITMAP, and the depth read below would still be zero.
    ASSERT_EQ(static_cast<int>(sizeof(section)), ::GetObjectW(bitmap.get(), sizeof(section), &section));
    EXPECT_EQ(62, section.dsBm.bmWidth);
    EXPECT_EQ(31, section.dsBm.bmHeight);
    EXPECT_EQ(c.bits, section.dsBmih.biBitCount);
  }
}

// ---- strings, manifest, message boxes ----

TEST(Strings, StringTable) {
  struct Case {
    UINT id;
    const wchar_t* text;
  };
  const Case cases[] = {
      {AFX_IDS_APP_TITLE, L"Rousely"},
      {IDR_MAINFRAME, L"Rousely"},
      {IDS_TIP_INCREASE_VOLUME, L"This increases iTunes' volume from 30% to 100% in the specified number of seconds."},
      {IDS_TIP_MINIMIZE, L"Minimize iTunes when alarm goes off to reduce chances of bleary-eyed Stop-hitting"},
      {IDS_TIP_PAUSE,
       L"Temporarily pauses iTunes, allowing you to snooze/stop in silence.  Unpauses after 10 seconds of inactivity."},
      {IDS_TIP_ADD, L"Add a new alarm"},
      {IDS_TIP_DELETE, L"Delete this alarm"},
      {IDS_TIP_DONATE, L"Click here if you would care to donate some monies!"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, fw::LoadStringRes(c.id)) << c.id;
  // Only its presence is required; the wording is left open.
  EXPECT_FALSE(fw::LoadStringRes(IDP_OLE_INIT_FAILED).empty());
  // An id with no entry in the table gives an empty string, not an error.
  EXPECT_EQ(L"", fw::LoadStringRes(4711));
  EXPECT_EQ(L"Rousely", fw::AppName());
}

TEST(Manifest, AsksForCommonControlsSixAndPerMonitorAwareness) {
  // Id 1 is the manifest Windows applies when it starts an executable.
  const std::vector<BYTE> data = ResourceBytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
  const std::string text(data.begin(), data.end());
  // A plain text search, not XML parsing, so the manifest must keep these exact spellings: a space
  // inside a tag's value would already fail.
  for (const char* needle : {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"", "6595b64144ccf1df",
                             ">true/pm<", ">PerMonitorV2,PerMonitor<"})
    EXPECT_NE(std::string::npos, text.find(needle)) << needle;
  // And it took effect: only the buttons of common controls 6 know their ideal size.
  HWND button = ::CreateWindowExW(0, L"BUTTON", L"Ideal", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(button);
  SIZE ideal{};
  // Older buttons don't know the message and return 0, which would leave ideal at zero.
  EXPECT_TRUE(::SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
  EXPECT_GT(ideal.cx, 0);
  ::DestroyWindow(button);
}

// The recorder answers IDNO to everything. A real MB_OK box could never return that, so the answer
// itself shows that no box came up.
TEST(MessageBoxSeam, HandlerAnswersAndSeesTheCaption) {
  MessageBoxRecorder recorder(IDNO);
  EXPECT_EQ(IDNO, fw::ShowMessageBox(nullptr, L"text one", nullptr, MB_OK));
  EXPECT_EQ(IDNO,
            fw::ShowMessageBox(reinterpret_cast<HWND>(0x1234), L"text two", L"Confirm", MB_YESNO | MB_ICONQUESTION));
  // The member function has to add its own window as owner, and the application's name when no
  // caption is given.
  fw::CWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  EXPECT_EQ(IDNO, wnd.MessageBox(L"text three"));
  ASSERT_EQ(3u, recorder.calls.size());
  EXPECT_EQ(L"Rousely", recorder.calls[0].caption);  // the application's name from string 57344
  EXPECT_EQ(L"text one", recorder.calls[0].text);
  EXPECT_EQ(static_cast<UINT>(MB_OK), recorder.calls[0].type);
  EXPECT_EQ(L"Confirm", recorder.calls[1].caption);
  // This handle belongs to no real window; it only has to come through to the handler unchanged.
  EXPECT_EQ(reinterpret_cast<HWND>(0x1234), recorder.calls[1].owner);
  EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONQUESTION), recorder.calls[1].type);
  EXPECT_EQ(wnd.m_hWnd, recorder.calls[2].owner);
  EXPECT_EQ(L"Rousely", recorder.calls[2].caption);
}

// Tells the handlers apart by their answers, 1 and 2, since two std::function objects can't be
// compared with each other.
TEST(MessageBoxSeam, SetReturnsThePreviousHandler) {
  const fw::MessageBoxHandler first = [](HWND, const std::wstring&, const std::wstring&, UINT) { return 1; };
  fw::MessageBoxHandler before = fw::SetMessageBoxHandler(first);
  fw::MessageBoxHandler returned =
      fw::SetMessageBoxHandler([](HWND, const std::wstring&, const std::wstring&, UINT) { return 2; });
  ASSERT_TRUE(returned);
  // Calling what came back proves it is the first handler, now out of use; the next line shows
  // that the second one answers.
  EXPECT_EQ(1, returned(nullptr, L"", L"", 0));
  EXPECT_EQ(2, fw::ShowMessageBox(nullptr, L"x", nullptr, MB_OK));
  // The handler outlives the test, so the one found at the start goes back in, or later message
  // boxes would be answered with 2.
  fw::SetMessageBoxHandler(std::move(before));
}

}  // namespace
