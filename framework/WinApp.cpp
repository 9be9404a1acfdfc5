/*
 * Tracks the current application object and runs the message loop. Constructing an object makes it
 * current and remembers the one before. RunApplication starts the current one, whose loop hands
 * messages to ProcessMessage until WM_QUIT supplies the exit code.
 */
#include "framework/WinApp.h"

#include <utility>

#include "framework/Resources.h"
#include "framework/Wnd.h"

namespace fw {

namespace {

constexpr UINT kAppExitCommand = 57665;

CWinApp* g_app = nullptr;

}  // namespace

CWinApp* GetApp() { return g_app; }

CWinApp::CWinApp() : m_hInstance(ResourceInstance()), m_previous(std::exchange(g_app, this)) {}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = m_previous;
}

const MessageMap* CWinApp::GetMessageMap() const {
  static const MessageMap map =
      MapOf<CWinApp>(CCmdTarget::GetMessageMap()).Command(kAppExitCommand, &CWinApp::OnAppExit);
  return &map;
}

void CWinApp::OnAppExit() {
  if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  MSG msg{};
  for (;;) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      m_nExitCode = static_cast<int>(msg.wParam);
      break;
    }
    // GetMessageW answers -1 on an error, when msg holds nothing to dispatch, so a plain test for
    // non-zero would not do.
    if (got == -1) {
      m_nExitCode = -1;
      break;
    }
    ProcessMessage(msg);
  }
  return ExitInstance();
}

int CWinApp::ExitInstance() { return m_nExitCode; }

int RunApplication(HINSTANCE instance) {
  CWinApp* app = GetApp();
  if (!app) return -1;
  if (instance) app->m_hInstance = instance;
  try {
    if (!app->InitInstance()) {
      // A start-up that failed late may already have created the main window, which has to go
      // before ExitInstance runs.
      if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
      // The quit a destroyed main window posted is not wanted by anybody now.
      MSG quit;
      ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
      return app->ExitInstance();
    }
    return app->Run();
  } catch (...) {
    ReportException(nullptr, 0, std::current_exception());
    return -1;
  }
}

}  // namespace fw
