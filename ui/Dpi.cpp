#include "ui/Dpi.h"

#include <commctrl.h>

#include <vector>

namespace {

// Looked up at run time: Windows before 10 (1607) has no GetDpiForWindow, Windows 7 no
// LoadIconMetric, and the program starts there too.
template <class Function>
Function Export(const wchar_t* module, const char* name) {
  HMODULE handle = ::GetModuleHandleW(module);
  FARPROC proc = handle ? ::GetProcAddress(handle, name) : nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(proc));
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using LoadIconMetricFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, HICON*);

UINT ScreenDpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

int Scale(int value, UINT from, UINT to) { return ::MulDiv(value, static_cast<int>(to), static_cast<int>(from)); }

RECT Scale(const RECT& rect, UINT from, UINT to) {
  // Edges, not sizes: controls that touch keep touching.
  return {Scale(rect.left, from, to), Scale(rect.top, from, to), Scale(rect.right, from, to),
          Scale(rect.bottom, from, to)};
}

// What the system reports as the height of a combo box's dropped list.
int DroppedHeight(HWND combo) {
  RECT dropped{};
  ::SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  return dropped.bottom - dropped.top;
}

bool IsComboBox(HWND window) {
  wchar_t name[16] = {};
  ::GetClassNameW(window, name, 16);
  return ::lstrcmpiW(name, L"ComboBox") == 0;
}

}  // namespace

UINT WindowDpi(HWND window) {
  static const auto getDpiForWindow = Export<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpiForWindow && window) {
    if (const UINT dpi = getDpiForWindow(window)) return dpi;
  }
  return ScreenDpi();
}

LOGFONTW PointFontAt(int tenthsOfPoint, const wchar_t* face, UINT dpi) {
  LOGFONTW font{};
  font.lfHeight = -::MulDiv(tenthsOfPoint, static_cast<int>(dpi), 720);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  if (face) ::lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
  return font;
}

fw::UniqueIcon LoadShellIcon(UINT resourceId, IconMetric metric) {
  // Only once comctl32 is loaded (the first dialog loads it): the start's icon does not load it
  // for this, as every icon holds an image of each common size anyway. Looked up
  // at each call, since it may have been loaded since the last.
  const auto loadIconMetric = Export<LoadIconMetricFn>(L"comctl32.dll", "LoadIconMetric");
  const bool large = metric == IconMetric::kLarge;
  if (loadIconMetric) {
    HICON icon = nullptr;
    if (SUCCEEDED(loadIconMetric(fw::ResourceInstance(), MAKEINTRESOURCEW(resourceId), large ? LIM_LARGE : LIM_SMALL,
                                 &icon)))
      return fw::UniqueIcon(icon);
  }
  const int width = ::GetSystemMetrics(large ? SM_CXICON : SM_CXSMICON);
  const int height = ::GetSystemMetrics(large ? SM_CYICON : SM_CYSMICON);
  return fw::UniqueIcon(static_cast<HICON>(
      ::LoadImageW(fw::ResourceInstance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
}

fw::UniqueIcon LoadIconForDpi(UINT resourceId, int sizeAt100, UINT dpi) {
  const int size = Scale(sizeAt100, kDefaultDpi, dpi);
  return fw::UniqueIcon(static_cast<HICON>(
      ::LoadImageW(fw::ResourceInstance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
}

void DialogDpi::Attach(HWND dialog) { m_dpi = WindowDpi(dialog); }

UINT DialogDpi::OnDpiChanged(HWND dialog, WPARAM wParam, LPARAM lParam, const std::function<void()>& systemHandling) {
  const UINT oldDpi = m_dpi;
  const UINT newDpi = LOWORD(wParam);
  const auto* suggested = reinterpret_cast<const RECT*>(lParam);

  // The layout as it is, before the system's handling may change it.
  const auto dialogFont = reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0));
  const HFONT controlsFont = m_font ? m_font.get() : dialogFont;
  struct Placed {
    HWND window;
    RECT rect;  // in the dialog's client area; a combo box's as tall as its dropped list
    bool inControlsFont;
    bool combo;
  };
  std::vector<Placed> controls;
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    Placed placed{child, {}, reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0)) == controlsFont,
                  IsComboBox(child)};
    ::GetWindowRect(child, &placed.rect);
    // A combo box's height is its dropped list's: its field takes the height its font needs.
    if (placed.combo) placed.rect.bottom = placed.rect.top + DroppedHeight(child);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed.rect), 2);
    controls.push_back(placed);
  }
  RECT client{};
  ::GetClientRect(dialog, &client);

  if (systemHandling) systemHandling();
  if (newDpi == 0 || newDpi == oldDpi) return m_dpi;
  m_dpi = newDpi;
  // A per-monitor v2 dialog has been laid out again by the system, with a font of its own.
  if (reinterpret_cast<HFONT>(::SendMessageW(dialog, WM_GETFONT, 0, 0)) != dialogFont) return m_dpi;

  fw::UniqueFont font;
  LOGFONTW logFont{};
  if (controlsFont && ::GetObjectW(controlsFont, sizeof(logFont), &logFont) == sizeof(logFont)) {
    if (logFont.lfHeight < 0) {
      // A character height, as a template's point size gives: the same whole points at the new
      // DPI, so the font is the one the dialog manager would have made there.
      const int points = ::MulDiv(-logFont.lfHeight, 72, static_cast<int>(oldDpi));
      logFont.lfHeight = -::MulDiv(points, static_cast<int>(newDpi), 72);
    } else {
      logFont.lfHeight = Scale(logFont.lfHeight, oldDpi, newDpi);
    }
    logFont.lfWidth = Scale(logFont.lfWidth, oldDpi, newDpi);
    font.reset(::CreateFontIndirectW(&logFont));
  }
  // Fonts first, as a combo box sizes its field from its font.
  if (font) {
    for (const Placed& placed : controls)
      if (placed.inControlsFont) ::SendMessageW(placed.window, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  }
  // In Z-order: a group box drags the controls inside it along, and they are then put in place.
  for (const Placed& placed : controls) {
    const RECT rect = Scale(placed.rect, oldDpi, newDpi);
    const int height = rect.bottom - rect.top;
    ::SetWindowPos(placed.window, nullptr, rect.left, rect.top, rect.right - rect.left, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (!placed.combo) continue;
    // Systems measure the dropped list differently (from the field or below it): whatever this
    // one does, the list comes out scaled once the height is corrected by what it reports.
    const int listNow = DroppedHeight(placed.window);
    if (listNow != height)
      ::SetWindowPos(placed.window, nullptr, 0, 0, rect.right - rect.left, height + (height - listNow),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (font) m_font = std::move(font);  // the previous one is no longer any control's

  // The client area scaled; the frame and caption as the system draws them now (a system that
  // left the controls alone has not scaled those either).
  RECT now{}, inside{};
  ::GetWindowRect(dialog, &now);
  ::GetClientRect(dialog, &inside);
  const int width = Scale(client.right, oldDpi, newDpi) + (now.right - now.left) - inside.right;
  const int height = Scale(client.bottom, oldDpi, newDpi) + (now.bottom - now.top) - inside.bottom;
  const int x = suggested ? suggested->left : now.left;
  const int y = suggested ? suggested->top : now.top;
  ::SetWindowPos(dialog, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(dialog, nullptr, TRUE);
  return m_dpi;
}
