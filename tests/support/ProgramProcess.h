// Starting the real rousely.exe (or another program beside the test) as a user would, and
// waiting for its windows from outside the process.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

#include "res/resource.h"
#include "support/ProcessWindows.h"
#include "support/WaitUntil.h"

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

// The process's visible top-level window with this title once it shows; null after the time-out.
inline HWND WaitForWindowTitled(DWORD processId, const std::wstring& title, std::chrono::milliseconds timeout) {
  HWND window = nullptr;
  WaitUntil([&] { return (window = FindWindowTitled(processId, title)) != nullptr; }, timeout);
  return window;
}

// True once the process shows no visible top-level window with this title (within the time).
inline bool WaitForWindowGone(DWORD processId, const std::wstring& title, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return FindWindowTitled(processId, title) == nullptr; }, timeout);
}

// What came of a start: the hidden frame (null when it never came) and, when the program did not
// come up whole, what was waited for in vain.
struct StartedProgram {
  HWND frame = nullptr;
  std::string problem;

  bool Up() const { return frame && problem.empty(); }
};

// Waits for a started program's frame and then for its tray icon. A program that ends before its
// frame shows is told apart from one that is only slow.
inline StartedProgram WaitForFrameAndIcon(const Process& program,
                                          std::chrono::milliseconds frameTimeout = std::chrono::seconds(20),
                                          std::chrono::milliseconds iconTimeout = std::chrono::seconds(10)) {
  StartedProgram started;
  if (!program.Started()) {
    started.problem = "the program did not start";
    return started;
  }
  WaitUntil([&] { return (started.frame = FindMainFrame(program.Id())) != nullptr || !program.Running(); },
            frameTimeout);
  if (!started.frame) {
    started.problem = program.Running() ? "no main window within " + std::to_string(frameTimeout.count()) + " ms"
                                        : "the program ended at start";
    return started;
  }
  if (!WaitUntil([&] { return TrayIconPresent(started.frame, IDI_TRAY_ICON_ID); }, iconTimeout))
    started.problem = "no tray icon within " + std::to_string(iconTimeout.count()) + " ms";
  return started;
}

// A command of the tray menu, as the menu sends it to the frame.
inline void PostCommand(HWND frame, UINT command) { ::PostMessageW(frame, WM_COMMAND, command, 0); }

// A click on a dialog's button, posted as the button tells its dialog.
inline void ClickButton(HWND dialog, int id) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}
