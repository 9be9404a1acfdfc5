// Scaling: the DPI a window is shown at, fonts and icons made for it, and dialogs that follow a
// move to a monitor of another scaling.
#pragma once

#include <windows.h>

#include <functional>

#include "framework/Framework.h"

inline constexpr UINT kDefaultDpi = 96;  // 100 %

// The DPI the window is shown at: GetDpiForWindow where the system has it, else the screen's.
UINT WindowDpi(HWND window);

// A font of the face at tenthsOfPoint / 10 points for a window shown at dpi.
LOGFONTW PointFontAt(int tenthsOfPoint, const wchar_t* face, UINT dpi);

// An icon resource of the program at the shell's own sizes: the notification area's (small) and
// the balloon's (large). LoadIconMetric where comctl32 has it, else the system's metrics.
enum class IconMetric { kSmall, kLarge };
fw::UniqueIcon LoadShellIcon(UINT resourceId, IconMetric metric);

// An icon resource of the program at its 100 % size scaled to dpi.
fw::UniqueIcon LoadIconForDpi(UINT resourceId, int sizeAt100, UINT dpi);

// A dialog's part in a change of scaling (WM_DPICHANGED: moved to a monitor of another scaling,
// or the scaling changed). Windows 10 rescales a per-monitor v2 dialog itself; elsewhere (older
// Windows, Wine) the controls keep their pixels and the template's font. Either way the dialog
// ends up laid out for the new DPI.
class DialogDpi {
 public:
  // Remembers the DPI the dialog was laid out for; from OnInitDialog.
  void Attach(HWND dialog);
  UINT Dpi() const { return m_dpi; }

  // WM_DPICHANGED. systemHandling runs the dialog manager's own handling first. When that left
  // the layout as it was, every control gets its place and size scaled to the new DPI, the
  // controls in the dialog's font get one made for the new DPI, and the window takes the
  // suggested place with its client area scaled. Returns the new DPI.
  UINT OnDpiChanged(HWND dialog, WPARAM wParam, LPARAM lParam, const std::function<void()>& systemHandling);

 private:
  UINT m_dpi = kDefaultDpi;
  fw::UniqueFont m_font;  // the controls' font when this class made one; else the template's
};
