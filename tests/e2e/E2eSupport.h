// Starting the real rousely.exe as a user would, and finding its windows from outside.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <commctrl.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ProcessWindows.h"
#include "support/Screenshot.h"

inline std::wstring BesideThisProgram(const std::wstring& file) {
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir = path;
  return dir.substr(0, dir.find_last_of(L"\\/") + 1) + file;
}

// A started program; killed when the object goes if it still runs.
class Process {
 public:
  explicit Process(const std::wstring& exe) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &m_info)) {
      ::CloseHandle(m_info.hThread);
      m_info.hThread = nullptr;
    } else {
      m_info = {};
    }
  }
  ~Process() {
    if (!m_info.hProcess) return;
    if (Running()) {
      ::TerminateProcess(m_info.hProcess, 1);
      ::WaitForSingleObject(m_info.hProcess, 5000);
    }
    ::CloseHandle(m_info.hProcess);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Started() const { return m_info.hProcess != nullptr; }
  DWORD Id() const { return m_info.dwProcessId; }
  bool Running() const { return ::WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT; }
  // True when the process ended within the time.
  bool WaitForExit(DWORD milliseconds) const {
    return ::WaitForSingleObject(m_info.hProcess, milliseconds) == WAIT_OBJECT_0;
  }
  DWORD ExitCode() const {
    DWORD code = 0;
    ::GetExitCodeProcess(m_info.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION m_info{};
};

// A picture that came out painted and not blank (SaveScreenshot says why not).
#define EXPECT_PICTURE(result)                    \
  do {                                            \
    const ScreenshotResult picture_ = (result);   \
    EXPECT_TRUE(picture_.ok) << picture_.problem; \
  } while (0)

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The program's hidden main frame: its top-level window with the frame menu.
inline HWND FindMainFrame(DWORD processId) {
  for (HWND window : TopLevelWindowsOf(processId))
    if (::GetMenu(window)) return window;
  return nullptr;
}

inline HWND FindWindowTitled(DWORD processId, const std::wstring& title) {
  for (HWND window : TopLevelWindowsOf(processId)) {
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    if (title == text && ::IsWindowVisible(window)) return window;
  }
  return nullptr;
}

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
          // A balloon the icon shows (a problem found at start) is no hover tooltip.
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
