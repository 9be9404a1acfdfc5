// Every call the tray icon makes to the shell, noted and passed on to the real shell (or refused,
// as a busy Explorer does). The hook it replaced comes back when it goes.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "ui/SystemTray.h"

// One call, as the shell saw it.
struct ShellCall {
  DWORD message;
  UINT flags;
  std::wstring tip;
  HICON icon;
  BOOL result;
  std::wstring balloon;  // the balloon text while NIF_INFO is set
  std::wstring info;     // the record's balloon fields, whatever the flags
  std::wstring infoTitle;
  DWORD infoFlags;
  UINT infoTimeout;  // also the version NIM_SETVERSION asks for: they share their place
  HICON balloonIcon;
  DWORD size;
  HWND window;
  UINT id;
  GUID guid;

  // The shell knows the icon by its GUID in this call.
  bool ByGuid() const { return (flags & NIF_GUID) != 0; }
};

inline ShellCall ShellCallOf(DWORD message, const NOTIFYICONDATAW& data, BOOL result) {
  return {message,      data.uFlags,      data.szTip,     data.hIcon,    result,
          (data.uFlags & NIF_INFO) ? data.szInfo : L"",   data.szInfo,   data.szInfoTitle,
          data.dwInfoFlags, data.uTimeout,  data.hBalloonIcon, data.cbSize, data.hWnd, data.uID, data.guidItem};
}

class ShellRecorder {
 public:
  ShellRecorder() {
    m_previous = CSystemTray::SetShellNotify([this](DWORD message, NOTIFYICONDATAW* data) {
      if (message == NIM_ADD && refuseAdds > 0) {
        // Explorer busy at logon: the add fails and nothing reaches the shell.
        --refuseAdds;
        calls.push_back(ShellCallOf(message, *data, FALSE));
        return FALSE;
      }
      // Windows has the GUID down for another path (this copy was moved): every call by it fails.
      // A refused version leaves the shell's callbacks in the old layout.
      if ((refuseGuid && (data->uFlags & NIF_GUID)) || (message == NIM_SETVERSION && refuseVersion4)) {
        calls.push_back(ShellCallOf(message, *data, FALSE));
        return FALSE;
      }
      const BOOL result = ::Shell_NotifyIconW(message, data);
      calls.push_back(ShellCallOf(message, *data, result));
      return result;
    });
  }
  ~ShellRecorder() { CSystemTray::SetShellNotify(std::move(m_previous)); }
  ShellRecorder(const ShellRecorder&) = delete;
  ShellRecorder& operator=(const ShellRecorder&) = delete;
  std::vector<ShellCall> calls;
  int refuseAdds = 0;  // the next adds the shell refuses
  bool refuseGuid = false;
  bool refuseVersion4 = false;

  // The calls of one kind, in order.
  std::vector<ShellCall> Calls(DWORD message) const {
    std::vector<ShellCall> found;
    for (const ShellCall& call : calls)
      if (call.message == message) found.push_back(call);
    return found;
  }

 private:
  CSystemTray::ShellNotifyFn m_previous;
};
