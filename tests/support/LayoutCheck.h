// Whether a dialog can be read as laid out: every visible control inside the client area, none
// overlapping another, and every text fitting its control in the control's own font, measured
// with the call the controls draw their text with. Runs in the process that owns the dialog
// (the fonts are that process's).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace layout_detail {

inline std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

inline std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c == L'\n' ? '|' : (c < 128 ? static_cast<char>(c) : '?');
  return out;
}

inline std::string NameOf(HWND control) {
  return "control " + std::to_string(static_cast<short>(::GetDlgCtrlID(control))) + " (" + Narrow(ClassOf(control)) +
         " \"" + Narrow(TextOf(control)) + "\")";
}

// The size the text takes in the control's font: on one line, or broken into lines no wider than
// `width` (a word longer than that still sticks out, and shows in the width).
inline SIZE TextSize(HWND control, const std::wstring& text, int width, UINT format) {
  HDC dc = ::GetDC(control);
  auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = ::SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(SYSTEM_FONT));
  RECT rect{0, 0, width, 0};
  ::DrawTextW(dc, text.c_str(), -1, &rect, DT_CALCRECT | format);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

inline int FontHeight(HWND control) {
  HDC dc = ::GetDC(control);
  auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = ::SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(SYSTEM_FONT));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(control, dc);
  return metrics.tmHeight;
}

inline int Scaled(int pixelsAt100, UINT dpi) { return ::MulDiv(pixelsAt100, static_cast<int>(dpi), 96); }

inline void CheckFit(std::vector<std::string>& problems, HWND control, const std::wstring& text, int width, int height,
                     UINT format) {
  const SIZE need = TextSize(control, text, width, format);
  if (need.cx > width || need.cy > height)
    problems.push_back(NameOf(control) + ": its text needs " + std::to_string(need.cx) + "x" +
                       std::to_string(need.cy) + " pixels and has " + std::to_string(width) + "x" +
                       std::to_string(height));
}

// The text of one control against the room it has for it.
inline void CheckText(std::vector<std::string>& problems, HWND control, UINT dpi) {
  const std::wstring cls = ClassOf(control);
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(control, GWL_STYLE));
  RECT client{};
  ::GetClientRect(control, &client);
  const int width = client.right, height = client.bottom;
  const std::wstring text = TextOf(control);
  if (::lstrcmpiW(cls.c_str(), L"Button") == 0) {
    if (text.empty()) return;
    const DWORD type = style & BS_TYPEMASK;
    const UINT lines = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    switch (type) {
      case BS_OWNERDRAW:
        return;
      case BS_GROUPBOX:
        // The caption sits in the frame's top edge, a little in from either side.
        CheckFit(problems, control, text, width - 2 * Scaled(8, dpi), height, DT_SINGLELINE);
        return;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        // The box (13 pixels at 100 %) and the gap before the text.
        CheckFit(problems, control, text, width - Scaled(16, dpi), height, lines);
        return;
      default:
        // A push button's edges and focus rectangle.
        CheckFit(problems, control, text, width - 2 * Scaled(3, dpi), height - 2 * Scaled(2, dpi), lines);
        return;
    }
  }
  if (::lstrcmpiW(cls.c_str(), L"Static") == 0) {
    const DWORD type = style & SS_TYPEMASK;
    if (text.empty() || (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP &&
                         type != SS_SIMPLE))
      return;
    const UINT prefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    const UINT lines = (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) ? DT_SINGLELINE : DT_WORDBREAK;
    CheckFit(problems, control, text, width, height, lines | prefix);
    return;
  }
  if (::lstrcmpiW(cls.c_str(), L"Edit") == 0 && !(style & ES_MULTILINE)) {
    const int need = FontHeight(control);
    if (need > height)
      problems.push_back(NameOf(control) + ": a line needs " + std::to_string(need) + " pixels and has " +
                         std::to_string(height));
  }
}

inline bool IsGroupBox(HWND control) {
  return ::lstrcmpiW(ClassOf(control).c_str(), L"Button") == 0 &&
         (static_cast<DWORD>(::GetWindowLongPtrW(control, GWL_STYLE)) & BS_TYPEMASK) == BS_GROUPBOX;
}

// An up-down control sits against its buddy by design.
inline bool BuddyPair(HWND a, HWND b) {
  for (auto [arrows, buddy] : {std::pair{a, b}, std::pair{b, a}})
    if (::lstrcmpiW(ClassOf(arrows).c_str(), UPDOWN_CLASSW) == 0 &&
        reinterpret_cast<HWND>(::SendMessageW(arrows, UDM_GETBUDDY, 0, 0)) == buddy)
      return true;
  return false;
}

inline bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

}  // namespace layout_detail

// Every way the dialog fails to show its controls readably at the DPI it is shown at; empty
// when there is none.
inline std::vector<std::string> LayoutProblems(HWND dialog, UINT dpi) {
  using namespace layout_detail;
  std::vector<std::string> problems;
  RECT client{};
  ::GetClientRect(dialog, &client);
  struct Placed {
    HWND window;
    RECT rect;
  };
  std::vector<Placed> controls;
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!::IsWindowVisible(child)) continue;
    RECT rect{};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    controls.push_back({child, rect});
    if (!Contains(client, rect)) problems.push_back(NameOf(child) + " lies outside the dialog");
    CheckText(problems, child, dpi);
  }
  for (std::size_t i = 0; i < controls.size(); ++i) {
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const Placed& a = controls[i];
      const Placed& b = controls[j];
      RECT overlap{};
      if (!::IntersectRect(&overlap, &a.rect, &b.rect)) continue;
      const bool aGroup = IsGroupBox(a.window), bGroup = IsGroupBox(b.window);
      if (aGroup || bGroup) {
        // A group box holds controls; one that is half in and half out crosses its frame.
        const Placed& box = aGroup ? a : b;
        const Placed& other = aGroup ? b : a;
        if (!Contains(box.rect, other.rect)) problems.push_back(NameOf(other.window) + " crosses the frame of " +
                                                                NameOf(box.window));
        continue;
      }
      if (BuddyPair(a.window, b.window)) continue;
      problems.push_back(NameOf(a.window) + " overlaps " + NameOf(b.window));
    }
  }
  return problems;
}
