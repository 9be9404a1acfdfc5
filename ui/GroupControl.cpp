/*
 * Passes a group box's enabling, showing and moving on to the sibling windows inside its frame.
 * Each message handler lets the default handling run first, then gives ForEachInside an action and
 * one packed parameter. The walk asks TestPlacement about each window it reaches. No list of
 * members is kept: the rectangles at the moment of the message decide, so a move has to be handled
 * while the box is still in its old place.
 */
#include "ui/GroupControl.h"

namespace {

// The low four bits hold one button type as a number, not separate flags, so they are compared as
// a whole.
constexpr DWORD kButtonTypeMask = 0x0F;

bool EnableAction(HWND window, LPARAM enable) {
  ::EnableWindow(window, enable != 0);
  return true;
}

bool ShowAction(HWND window, LPARAM show) {
  ::ShowWindow(window, show ? SW_SHOW : SW_HIDE);
  return true;
}

// The offset travels as two signed 16-bit halves of the one parameter: dx low, dy high.
LPARAM PackOffset(int dx, int dy) {
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(dx)), static_cast<WORD>(static_cast<short>(dy)));
}

bool MoveAction(HWND window, LPARAM offset) {
  // The cast to short brings the sign back: -5 travels as 0xFFFB and would otherwise read as
  // 65531.
  const int dx = static_cast<short>(LOWORD(offset));
  const int dy = static_cast<short>(HIWORD(offset));
  RECT rect{};
  ::GetWindowRect(window, &rect);
  ::OffsetRect(&rect, dx, dy);
  // Two points map as a rectangle, left and right swapped for a mirrored parent.
  ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  ::MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  return true;
}

}  // namespace

CGroupControl::~CGroupControl() = default;

BOOL CGroupControl::Create(LPCWSTR caption, DWORD style, const RECT& rect, fw::CWnd* parent, UINT id) {
  // BS_GROUPBOX is 7, so clearing bit 0x08 first leaves exactly 7 in the type bits: 9 (an
  // automatic radio button) becomes 1, then 7. Without the clearing it would end as 15.
  style = (style & ~static_cast<DWORD>(0x08)) | BS_GROUPBOX;
  return fw::CButton::Create(caption, style, rect, parent, id);
}

// Compares screen rectangles by two corners only. partial is set but never cleared, so the caller
// must pass it in as FALSE.
BOOL CGroupControl::TestPlacement(HWND window, BOOL& partial) const {
  if (!window) return FALSE;
  RECT frame{};
  RECT tested{};
  ::GetWindowRect(m_hWnd, &frame);
  ::GetWindowRect(window, &tested);
  // PtInRect leaves out the right and bottom edges, so a control flush with the frame's right
  // or bottom edge has its bottom-right corner outside.
  const bool bottomRight = ::PtInRect(&frame, POINT{tested.right, tested.bottom}) != FALSE;
  const bool topLeft = ::PtInRect(&frame, POINT{tested.left, tested.top}) != FALSE;
  if (bottomRight && topLeft) return TRUE;
  if (bottomRight || topLeft) {
    partial = TRUE;
    return TRUE;
  }
  return FALSE;
}

bool CGroupControl::ForEachInside(Action action, LPARAM param) {
  if (!action) return false;
  if ((static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)) & kButtonTypeMask) != BS_GROUPBOX) return false;

  HWND window = m_bControlsFollow ? ::GetWindow(m_hWnd, GW_HWNDNEXT) : ::GetWindow(::GetParent(m_hWnd), GW_CHILD);
  for (; window; window = ::GetWindow(window, GW_HWNDNEXT)) {
    // A walk over all the parent's children meets the box itself, whose own top-left corner counts
    // as inside.
    if (window == m_hWnd) continue;
    BOOL partial = FALSE;
    if (TestPlacement(window, partial)) {
      // A skipped partial control does not end the walk, even when m_bControlsFollow is set.
      if (partial && !m_bIncludePartial) continue;
      if (!action(window, param)) return false;
    } else if (m_bControlsFollow) {
      return true;
    }
  }
  return true;
}

LRESULT CGroupControl::OnEnable(WPARAM enable, LPARAM) {
  const LRESULT result = Default();
  ForEachInside(&EnableAction, static_cast<LPARAM>(enable != 0));
  return result;
}

LRESULT CGroupControl::OnShowWindow(WPARAM show, LPARAM) {
  const LRESULT result = Default();
  ForEachInside(&ShowAction, static_cast<LPARAM>(show != 0));
  return result;
}

LRESULT CGroupControl::OnWindowPosChanging(WPARAM, LPARAM windowPos) {
  const LRESULT result = Default();
  const auto* pos = reinterpret_cast<const WINDOWPOS*>(windowPos);
  // With SWP_NOMOVE the x and y in the structure do not apply, so no offset may be taken from
  // them.
  if (!pos || (pos->flags & SWP_NOMOVE)) return result;

  // The box still has its old rectangle here, so the walk finds the controls where they are.
  RECT current{};
  ::GetWindowRect(m_hWnd, &current);
  ::MapWindowPoints(nullptr, ::GetParent(m_hWnd), reinterpret_cast<POINT*>(&current), 2);
  const int dx = pos->x - current.left;
  const int dy = pos->y - current.top;
  if (dx == 0 && dy == 0) return result;

  ForEachInside(&MoveAction, PackOffset(dx, dy));
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
  return result;
}

const fw::MessageMap* CGroupControl::GetMessageMap() const {
  static const fw::MessageMap map = fw::MapOf<CGroupControl>(fw::CButton::GetMessageMap())
                                        .Message(WM_ENABLE, &CGroupControl::OnEnable)
                                        .Message(WM_SHOWWINDOW, &CGroupControl::OnShowWindow)
                                        .Message(WM_WINDOWPOSCHANGING, &CGroupControl::OnWindowPosChanging)
                                        .Build();
  return &map;
}
