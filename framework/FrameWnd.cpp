/*
 * Builds a top-level window from resources that share one id and keeps its menu in step with the
 * handlers that exist. LoadFrame readies the window class, title, accelerators and menu before
 * creating the window. Later, an opening pop-up goes through the message map to UpdateMenuItems,
 * which asks OnCmdMsg about its items: the frame's own chain first, then the application object. A
 * frame deletes itself after its window is destroyed, so it must come from new.
 */
#include "framework/FrameWnd.h"

#include <string>

#include "framework/Handles.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"

namespace fw {

namespace {

// One class per icon: the icon is a class property.
std::wstring FrameClass(UINT iconId) {
  std::wstring name = L"fw.Frame." + std::to_wstring(iconId);
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  // A second frame with the same id reuses the class; registering the same name twice would fail.
  if (::GetClassInfoExW(ResourceInstance(), name.c_str(), &info)) return name;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = detail::FrameworkWindowProc();
  wc.hInstance = ResourceInstance();
  wc.hIcon = static_cast<HICON>(
      ::LoadImageW(ResourceInstance(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  wc.hIconSm =
      static_cast<HICON>(::LoadImageW(ResourceInstance(), MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                      ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = name.c_str();
  if (!::RegisterClassExW(&wc)) return {};
  return name;
}

}  // namespace

CFrameWnd::~CFrameWnd() = default;

const MessageMap* CFrameWnd::GetMessageMap() const {
  static const MessageMap map = MapOf<CFrameWnd>(CWnd::GetMessageMap())
                                    .Message(WM_INITMENUPOPUP, &CFrameWnd::OnInitMenuPopup)
                                    .Message(WM_CLOSE, &CFrameWnd::OnClose);
  return &map;
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, void*) {
  m_nIDResource = resourceId;
  // The title is the string's first part; the rest (after a line feed) names documents.
  m_strTitle = LoadStringRes(resourceId);
  // For example, "Editor", a line feed and "Untitled" leaves "Editor"; a string without a line
  // feed stays whole.
  if (const auto end = m_strTitle.find(L'\n'); end != std::wstring::npos) m_strTitle.erase(end);
  const std::wstring className = FrameClass(resourceId);
  // No window has been begun here, so nothing deletes the object and the caller still owns it.
  if (className.empty()) return FALSE;
  m_hAccelTable = ::LoadAcceleratorsW(ResourceInstance(), MAKEINTRESOURCEW(resourceId));
  // Held here until a window takes it, so a creation that never gets that far still destroys the
  // menu.
  UniqueMenu menu(::LoadMenuW(ResourceInstance(), MAKEINTRESOURCEW(resourceId)));
  HMENU menuHandle = menu.get();
  // A window that is begun and then fails deletes this object (PostNcDestroy): no member after.
  if (!CreateEx(0, className.c_str(), m_strTitle.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, menuHandle)) {
    // A window destroyed during creation took its menu along.
    if (!::IsMenu(menuHandle)) menu.release();
    return FALSE;
  }
  menu.release();  // the window owns its menu now
  return TRUE;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTW& cs) { return CWnd::PreCreateWindow(cs); }

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  // TRUE marks the keystroke as used up: TranslateAccelerator has already sent its command.
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hAccelTable && m_hWnd &&
      ::TranslateAcceleratorW(m_hWnd, m_hAccelTable, msg))
    return TRUE;
  return CWnd::PreTranslateMessage(msg);
}

bool CFrameWnd::OnCmdMsg(UINT id, int code, CCmdUI* pUpdate) {
  if (CWnd::OnCmdMsg(id, code, pUpdate)) return true;
  CWinApp* app = GetApp();
  return app && app->OnCmdMsg(id, code, pUpdate);
}

void CFrameWnd::OnClose() { DestroyWindow(); }

void CFrameWnd::PostNcDestroy() { delete this; }

LRESULT CFrameWnd::OnInitMenuPopup(WPARAM menu, LPARAM lParam) {
  Default();
  if (HIWORD(lParam)) return 0;  // the window menu is the system's
  UpdateMenuItems(*this, reinterpret_cast<HMENU>(menu));
  return 0;
}

void UpdateMenuItems(CCmdTarget& target, HMENU popup) {
  const int count = ::GetMenuItemCount(popup);
  // A handle that is no menu gives a count of -1, so the loop does not run.
  for (int index = 0; index < count; ++index) {
    const UINT id = ::GetMenuItemID(popup, index);
    // Separators (0) and sub-menus (-1) have no command.
    if (id == 0 || id == static_cast<UINT>(-1)) continue;
    CCmdUI state;
    state.m_nID = id;
    state.m_hMenu = popup;
    state.m_nIndex = static_cast<UINT>(index);
    target.OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state);
    // An update handler that only calls SetCheck or SetText leaves the flag false, so the item is
    // still enabled or greyed by whether a command handler exists.
    if (!state.m_enableChanged) state.Enable(target.OnCmdMsg(id, CN_QUERY_HANDLER, nullptr));
  }
}

}  // namespace fw
