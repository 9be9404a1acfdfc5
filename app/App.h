// The application object: one copy per logon session, the hidden main frame, COM for the player.
#pragma once

#include <windows.h>

#include <vector>

#include "framework/Framework.h"

// Made before the entry point runs (see main.cpp): the error code CreateMutexW left for the
// single-instance mutex. ERROR_ALREADY_EXISTS means another copy is running.
extern DWORD g_instanceMutexError;

class CChimewakeApp : public fw::CWinApp {
 public:
  CChimewakeApp() = default;
  ~CChimewakeApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  // OLE and COM for the main thread, made at the first need rather than before the icon: the
  // player, the checks for problems and the configuration dialog's playlists use it, the icon
  // does not. False (after a box saying so) when OLE cannot be initialised. Main thread only.
  bool EnsureOle();

  // Extra frames made by the New Frame command, closed before the main frame.
  std::vector<HWND> m_frameWindows;

 protected:
  const fw::MessageMap* GetMessageMap() const override;

 private:
  void OnAppAbout();
  void OnFileNewFrame();

  bool m_oleInitialized = false;
  bool m_comReferenceAdded = false;
  bool m_aboutOpen = false;  // a second About while one is up would nest another modal loop
};
