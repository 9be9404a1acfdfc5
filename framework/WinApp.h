// The application object: start-up, the message loop, and the last stop of command routing.
#pragma once

#include <windows.h>

#include "framework/MessageMap.h"

namespace fw {

class CWnd;

class CWinApp : public CCmdTarget {
 public:
  // Becomes the process's application object (one at a time; the previous one comes back when
  // this one goes, which lets tests make their own).
  CWinApp();
  ~CWinApp() override;

  CWnd* m_pMainWnd = nullptr;
  HINSTANCE m_hInstance = nullptr;

  virtual BOOL InitInstance();
  // The message loop until WM_QUIT, then ExitInstance.
  virtual int Run();
  // Returns the process's exit code: the WM_QUIT code.
  virtual int ExitInstance();

 protected:
  const MessageMap* GetMessageMap() const override;
  // Exit (57665): asks the main window to close.
  void OnAppExit();

  int m_nExitCode = 0;

 private:
  CWinApp* m_previous = nullptr;
};

// The application object, or null when there is none.
CWinApp* GetApp();

// What wWinMain calls: InitInstance (FALSE: the main window, if any, is destroyed and
// ExitInstance's code returned) then Run.
int RunApplication(HINSTANCE instance);

}  // namespace fw
