#include "app/App.h"

#include <objbase.h>
#include <ole2.h>

#include "app/ExtraFrame.h"
#include "app/MainFrame.h"
#include "app/StartupMarks.h"
#include "base/wruntime_error.h"
#include "res/resource.h"
#include "ui/AboutDlg.h"

namespace {

constexpr DWORD kFrameStyle = WS_OVERLAPPEDWINDOW | fw::FWS_ADDTOTITLE;

}  // namespace

CChimewakeApp::~CChimewakeApp() {
  if (m_comReferenceAdded) ::CoUninitialize();
}

BOOL CChimewakeApp::InitInstance() {
  // A second copy in the same logon session ends here, silently.
  if (g_instanceMutexError == ERROR_ALREADY_EXISTS) return FALSE;
  if (!fw::CWinApp::InitInstance()) return FALSE;

  // Only what the icon needs comes before it: the common controls wait for the first dialog,
  // OLE for the frame's start-up once the icon is up (EnsureOle).
  CMainFrame* frame = nullptr;
  try {
    frame = new CMainFrame();  // the window owns it from here and deletes it when destroyed
  } catch (const wruntime_error&) {
    return FALSE;  // the settings key can be neither opened nor made: nothing to run on
  }
  m_pMainWnd = frame;
  if (!frame->LoadFrame(IDR_MAINFRAME, kFrameStyle, nullptr, nullptr)) {
    // A window that was begun has deleted the frame with itself; one never begun is left to
    // the process's exit rather than risk a second delete.
    m_pMainWnd = nullptr;
    return FALSE;
  }
  MarkStartup(StartupMark::kFrameCreated);
  if (!frame->StartUp()) return FALSE;
  MarkStartup(StartupMark::kIdle);
  return TRUE;
}

bool CChimewakeApp::EnsureOle() {
  if (m_oleInitialized) return true;
  // The player is driven through COM from this thread, in a single-threaded apartment.
  if (FAILED(::OleInitialize(nullptr))) {
    fw::ShowMessageBox(nullptr, fw::LoadStringRes(IDP_OLE_INIT_FAILED), nullptr, MB_OK);
    return false;
  }
  m_oleInitialized = true;
  // One more reference for the apartment, returned by the destructor.
  m_comReferenceAdded = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  return true;
}

int CChimewakeApp::ExitInstance() {
  if (m_oleInitialized) {
    ::OleUninitialize();
    m_oleInitialized = false;
  }
  return fw::CWinApp::ExitInstance();
}

void CChimewakeApp::OnAppAbout() {
  if (m_aboutOpen) return;
  m_aboutOpen = true;
  CAboutDlg about(nullptr);
  about.DoModal();
  m_aboutOpen = false;
}

void CChimewakeApp::OnFileNewFrame() {
  // Empty windows of the frame menu; a few are plenty, and a sender gone wrong makes no hundreds.
  constexpr std::size_t kMostExtraFrames = 8;
  std::erase_if(m_frameWindows, [](HWND window) { return !::IsWindow(window); });
  if (m_frameWindows.size() >= kMostExtraFrames) return;
  auto* frame = new CExtraFrame();  // owned by its window
  if (!frame->LoadFrame(IDR_MAINFRAME, kFrameStyle, nullptr, nullptr)) return;
  frame->ShowWindow(SW_SHOW);
  frame->UpdateWindow();
  m_frameWindows.push_back(frame->m_hWnd);
}

const fw::MessageMap* CChimewakeApp::GetMessageMap() const {
  static const fw::MessageMap map = fw::MapOf<CChimewakeApp>(fw::CWinApp::GetMessageMap())
                                        .Command(ID_APP_ABOUT, &CChimewakeApp::OnAppAbout)
                                        .Command(ID_FILE_NEW_FRAME, &CChimewakeApp::OnFileNewFrame)
                                        .Build();
  return &map;
}
