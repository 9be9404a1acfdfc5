// What the end-to-end tests and the soaks that drive the real rousely.exe share beside starting it
// (support/ProgramProcess.h): pictures of its windows and the tooltip of its icon.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/ProgramProcess.h"
#include "support/Screenshot.h"

// A picture that came out painted and not blank (SaveScreenshot says why not).
#define EXPECT_PICTURE(result)                    \
  do {                                            \
    const ScreenshotResult picture_ = (result);   \
    EXPECT_TRUE(picture_.ok) << picture_.problem; \
  } while (0)

// The text of the tooltip the notification area shows while the mouse rests on the icon at the
// given screen point; empty when none shows.
inline std::wstring HoverTooltipText(POINT iconCentre) {
  ::SetCursorPos(iconCentre.x - 40, iconCentre.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::SetCursorPos(iconCentre.x, iconCentre.y);
  std::wstring text;
  WaitUntil(
      [&] {
        HWND tip = nullptr;
        while ((tip = ::FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)) != nullptr) {
          // A balloon over the icon (a problem found, a note) is a tooltip window too.
          if (!::IsWindowVisible(tip) || (::GetWindowLongW(tip, GWL_STYLE) & TTS_BALLOON)) continue;
          wchar_t buffer[256] = {};
          ::SendMessageW(tip, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer));
          if (buffer[0]) {
            text = buffer;
            return true;
          }
        }
        return false;
      },
      std::chrono::seconds(5));
  return text;
}
