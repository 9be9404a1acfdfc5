// What the dialog and control tests share: message pumping and small readers of control state.
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <chrono>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/Framework.h"
#include "support/MessageBoxRecorder.h"

// Runs the message loop's own steps until nothing is left to do (or a little while passed).
inline void Pump(DWORD milliseconds = 30) {
  // The condition looks at the clock alone; the limit a second later is a backstop. With the
  // default, that is 30 ms and 1030 ms.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  fw::PumpMessagesUntil([until] { return std::chrono::steady_clock::now() >= until; }, milliseconds + 1000);
}

inline std::wstring WindowText(HWND window) {
  // One character more than the reported length, for the terminator. The reported length can
  // exceed the real one, so the text is cut to the count actually copied.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

inline std::vector<std::wstring> ComboItems(HWND combo) {
  std::vector<std::wstring> items;
  const auto count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const auto length = ::SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    // CB_GETLBTEXTLEN leaves out the terminator that CB_GETLBTEXT writes, hence the extra
    // character here and the cut after the call.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    items.push_back(text);
  }
  return items;
}

// Gives CB_ERR, which is -1, when nothing is selected.
inline int ComboSelection(HWND combo) { return static_cast<int>(::SendMessageW(combo, CB_GETCURSEL, 0, 0)); }

inline RECT WindowRect(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return rect;
}

// The text and rectangle a tooltip holds for one tool.
struct ToolState {
  bool found = false;
  std::wstring text;
  RECT rect{};
};

// A tool is identified by its owner window and id together. If the tooltip has no such pair, found
// stays false and the text and rectangle stay empty.
inline ToolState ReadTool(HWND tooltip, HWND owner, UINT_PTR id) {
  ToolState state;
  wchar_t buffer[256] = {};
  TOOLINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = owner;
  info.uId = id;
  info.lpszText = buffer;
  state.found = ::SendMessageW(tooltip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)) != 0;
  state.rect = info.rect;
  // The previous message filled this structure in, so the pointer is set again before the text is
  // written through it. The size passed along limits the text to 255 characters and its
  // terminator.
  info.lpszText = buffer;
  ::SendMessageW(tooltip, TTM_GETTEXTW, std::size(buffer), reinterpret_cast<LPARAM>(&info));
  state.text = buffer;
  return state;
}

// RECT has no comparison of its own, and EXPECT_EQ needs one. It stands in the global namespace,
// as RECT does, so that GoogleTest's templates find it by argument-dependent lookup.
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline bool operator!=(const RECT& a, const RECT& b) { return !(a == b); }

// GoogleTest calls this for a failed comparison; without it the message would show the rectangle's
// raw bytes.
inline void PrintTo(const RECT& r, std::ostream* out) {
  *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
