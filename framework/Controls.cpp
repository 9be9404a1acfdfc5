/*
 * Turns method calls into the window messages the controls understand and casts the replies back.
 * The controls hold their own state; only CBitmapButton keeps something here, its four bitmaps. An
 * owner-drawn button paints by reflection: OnChildNotify receives WM_DRAWITEM and calls the
 * virtual DrawItem, where CBitmapButton picks a bitmap for the state and copies it to the button.
 * The tooltip methods name a tool through ToolInfo, so a tool is found again only with the window
 * and id it was added with.
 */
#include "framework/Controls.h"

#include <iterator>

#include "framework/Resources.h"

namespace fw {

void EnsureCommonControls() {
  // The static's initialiser runs on the first call only, even with several threads calling; a
  // failure is remembered too and not tried again.
  static const bool loaded = [] {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_DATE_CLASSES};
    return ::InitCommonControlsEx(&controls) != FALSE;
  }();
  (void)loaded;
}

// ---- CButton ----

int CButton::GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
void CButton::SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
// The high word holds the general WS_ bits, which are masked off.
UINT CButton::GetButtonStyle() const { return static_cast<UINT>(GetStyle() & 0xFFFF); }
void CButton::SetButtonStyle(UINT style, BOOL redraw) { SendMessage(BM_SETSTYLE, style, redraw); }

BOOL CButton::Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // The rectangle gives edges but CreateEx takes a size: left 10 and right 85 make a width of 75.
  // A child window has no menu, so that argument carries the control's id.
  return CreateEx(0, L"BUTTON", caption, style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                  parent ? parent->m_hWnd : nullptr, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

// Draws nothing, yet OnChildNotify still reports the message as handled; a derived button
// overrides this.
void CButton::DrawItem(DRAWITEMSTRUCT*) {}

// Returning false leaves the message to the caller, and result is then untouched.
bool CButton::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
  if (message != WM_DRAWITEM) return false;
  DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
  *result = TRUE;
  return true;
}

// ---- CBitmapButton ----

BOOL CBitmapButton::AutoLoad(UINT id, CWnd* parent) {
  if (!SubclassDlgItem(id, parent)) return FALSE;
  // The caption is the stem of the resource names: "PLAY" looks for PLAYU, PLAYD, PLAYF and PLAYX.
  const std::wstring name = GetWindowText();
  if (name.empty()) return FALSE;
  LoadBitmaps((name + L"U").c_str(), (name + L"D").c_str(), (name + L"F").c_str(), (name + L"X").c_str());
  // The normal image is the one that cannot be missing.
  if (!m_bitmap) return FALSE;
  SizeToContent();
  return TRUE;
}

BOOL CBitmapButton::LoadBitmaps(LPCWSTR up, LPCWSTR down, LPCWSTR focus, LPCWSTR disabled) {
  // A null name releases the bitmap held before and counts as success, so a second call leaves no
  // picture of the first behind.
  const auto load = [](UniqueBitmap& target, LPCWSTR name) {
    target.reset(name ? ::LoadBitmapW(ResourceInstance(), name) : nullptr);
    return !name || static_cast<bool>(target);
  };
  // load alone accepts a null name, so the normal bitmap needs the extra test.
  bool all = load(m_bitmap, up) && up != nullptr;
  // load stands left of && so that it runs even after an earlier failure; the other way round, one
  // missing bitmap would leave the later ones unloaded.
  all = load(m_bitmapSel, down) && all;
  all = load(m_bitmapFocus, focus) && all;
  all = load(m_bitmapDisabled, disabled) && all;
  return all ? TRUE : FALSE;
}

void CBitmapButton::SizeToContent() {
  BITMAP info{};
  if (!m_bitmap || !::GetObjectW(m_bitmap.get(), sizeof(info), &info) || !m_hWnd) return;
  SetWindowPos(nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Pressed and focused together, with no pressed bitmap loaded, gives the focused one.
HBITMAP CBitmapButton::BitmapForState(UINT itemState) const {
  if ((itemState & ODS_SELECTED) && m_bitmapSel) return m_bitmapSel.get();
  if ((itemState & ODS_FOCUS) && m_bitmapFocus) return m_bitmapFocus.get();
  if ((itemState & ODS_DISABLED) && m_bitmapDisabled) return m_bitmapDisabled.get();
  return m_bitmap.get();
}

void CBitmapButton::DrawItem(DRAWITEMSTRUCT* item) {
  HBITMAP bitmap = BitmapForState(item->itemState);
  if (!bitmap) return;
  // A bitmap can be copied only from a device context it is selected into. The old object is
  // selected back before DeleteDC, so that the bitmap is free for the next draw and for its owner
  // to delete.
  HDC memory = ::CreateCompatibleDC(item->hDC);
  if (!memory) return;
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  const RECT& r = item->rcItem;
  BITMAP info{};
  ::GetObjectW(bitmap, sizeof(info), &info);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (info.bmWidth == width && info.bmHeight == height) {
    ::BitBlt(item->hDC, r.left, r.top, width, height, memory, 0, 0, SRCCOPY);
  } else {
    // A button its owner sized for another scaling: the picture fills it.
    const int previousMode = ::SetStretchBltMode(item->hDC, HALFTONE);
    ::SetBrushOrgEx(item->hDC, 0, 0, nullptr);
    ::StretchBlt(item->hDC, r.left, r.top, width, height, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    ::SetStretchBltMode(item->hDC, previousMode);
  }
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
}

// ---- CToolTipCtrl ----

namespace {

// The tooltip identifies a tool by hwnd and uId together. With toolId 0 those are the parent and
// the window's own handle, so the parent is the one asked for callback text; otherwise they are
// the window and the id.
TTTOOLINFOW ToolInfo(CWnd* wnd, UINT_PTR toolId) {
  TTTOOLINFOW info{};
  info.cbSize = sizeof(info);
  HWND window = wnd ? wnd->m_hWnd : nullptr;
  if (toolId == 0) {
    info.hwnd = ::GetParent(window);
    info.uFlags = TTF_IDISHWND;
    info.uId = reinterpret_cast<UINT_PTR>(window);
  } else {
    info.hwnd = window;
    info.uId = toolId;
  }
  return info;
}

}  // namespace

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  EnsureCommonControls();
  if (!CreateEx(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, nullptr))
    return FALSE;
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return TRUE;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCWSTR text, const RECT* rect, UINT_PTR toolId) {
  if (!wnd || !wnd->m_hWnd) return FALSE;
  TTTOOLINFOW info = ToolInfo(wnd, toolId);
  // Used only when the text is a string resource's id instead of a pointer.
  info.hinst = ResourceInstance();
  info.lpszText = text ? const_cast<LPWSTR>(text) : LPSTR_TEXTCALLBACKW;
  // A tool that is a whole window needs no rectangle; the tooltip ignores it under TTF_IDISHWND.
  if (rect)
    info.rect = *rect;
  else if (toolId != 0)
    ::GetClientRect(wnd->m_hWnd, &info.rect);
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR toolId) {
  if (!wnd) return;
  TTTOOLINFOW info = ToolInfo(wnd, toolId);
  info.hinst = ResourceInstance();
  info.lpszText = text ? const_cast<LPWSTR>(text) : LPSTR_TEXTCALLBACKW;
  SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::RelayEvent(MSG* msg) {
  // ToolInfo does not set TTF_SUBCLASS, so the tooltip learns of the mouse from the messages
  // relayed here.
  if (m_hWnd) SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

void CToolTipCtrl::Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate); }

int CToolTipCtrl::GetToolCount() const { return m_hWnd ? static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)) : 0; }

std::wstring CToolTipCtrl::GetText(CWnd* wnd, UINT_PTR toolId) const {
  if (!wnd || !m_hWnd) return {};
  // TTM_GETTEXTW has no length: comctl32 copies at most 80 characters unless told the size.
  wchar_t buffer[1024] = {};
  TTTOOLINFOW info = ToolInfo(wnd, toolId);
  info.lpszText = buffer;
  // The buffer starts zeroed, so a tool the control does not know yields an empty string.
  SendMessage(TTM_GETTEXTW, static_cast<WPARAM>(std::size(buffer)), reinterpret_cast<LPARAM>(&info));
  return buffer;
}

// ---- CComboBox ----

int CComboBox::AddString(LPCWSTR text) {
  // The index the item got, which in a sorted box need not be the last; negative on failure.
  return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}
int CComboBox::InsertString(int index, LPCWSTR text) {
  // Index -1 appends, and the box is not sorted even if its style asks for it.
  return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
}
int CComboBox::DeleteString(UINT index) { return static_cast<int>(SendMessage(CB_DELETESTRING, index)); }
void CComboBox::ResetContent() { SendMessage(CB_RESETCONTENT); }
int CComboBox::GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
// CB_ERR (-1) when nothing is selected.
int CComboBox::GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
// Passing -1 clears the selection, and the control answers -1 then as well, so that reply alone is
// no sign of failure.
int CComboBox::SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index))); }

std::wstring CComboBox::GetLBText(int index) const {
  const LRESULT length = SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
  if (length == CB_ERR) return {};
  // The length leaves out the terminator that CB_GETLBTEXT writes: "Bell" reports 4, gets room for
  // 5 and is cut back to 4 below.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const LRESULT copied = SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied == CB_ERR ? 0 : static_cast<size_t>(copied));
  return text;
}

// ---- CEdit ----

void CEdit::SetLimitText(UINT maxChars) { SendMessage(EM_SETLIMITTEXT, maxChars); }

// ---- CSliderCtrl ----

int CSliderCtrl::GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
void CSliderCtrl::SetPos(int position) { SendMessage(TBM_SETPOS, TRUE, position); }
void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw) {
  // Only the second message may redraw, so the slider is not painted with half the range changed.
  SetRangeMin(minimum, FALSE);
  SetRangeMax(maximum, redraw);
}
void CSliderCtrl::SetRangeMin(int minimum, BOOL redraw) { SendMessage(TBM_SETRANGEMIN, redraw, minimum); }
void CSliderCtrl::SetRangeMax(int maximum, BOOL redraw) { SendMessage(TBM_SETRANGEMAX, redraw, maximum); }
int CSliderCtrl::GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
int CSliderCtrl::GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
int CSliderCtrl::SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
int CSliderCtrl::GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }

// ---- CSpinButtonCtrl ----

void CSpinButtonCtrl::SetRange(short lower, short upper) {
  // The upper limit goes in the low word.
  SendMessage(UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(upper), static_cast<WORD>(lower)));
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
  const LRESULT range = SendMessage(UDM_GETRANGE);
  // The cast through short restores the sign: a word of 0xFFFB reads as -5, not 65531.
  lower = static_cast<short>(HIWORD(range));
  upper = static_cast<short>(LOWORD(range));
}

// The position travels as 32 bits, unlike the 16-bit range above; the reply is the previous
// position.
int CSpinButtonCtrl::SetPos(int position) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, position)); }
int CSpinButtonCtrl::GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS32)); }

}  // namespace fw
