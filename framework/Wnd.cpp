/*
 * Links objects to Win32 windows and carries messages from the window procedures to virtual
 * methods. Windows of the framework's own classes bind during CreateEx through t_creating; other
 * windows are taken over by replacing their procedure. Both routes lead to
 * WindowBinding::Dispatch, which records the message in a per-thread chain, calls WindowProc and
 * stops exceptions there. WindowProc tries the message map, then commands, notifications and
 * owner-drawn controls, and ends in Default, which reads the message back from that chain.
 * WM_NCDESTROY undoes the link before PostNcDestroy runs. The loop functions offer queued messages
 * to PreTranslateMessage before dispatching them.
 */
#include "framework/Wnd.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "framework/Resources.h"
#include "framework/WinApp.h"

namespace fw {

namespace {

// Subclassed windows find their object through this property, because GWLP_USERDATA may be in use
// by the control's own code.
constexpr wchar_t kObjectProp[] = L"fw.CWnd";
constexpr wchar_t kOldProcProp[] = L"fw.OldProc";
constexpr wchar_t kPlainClass[] = L"fw.Window";

// The object whose window CreateEx is creating on this thread; bound at the first message.
thread_local CWnd* t_creating = nullptr;

// The messages being handled on this thread, innermost first: Default() finds its own there.
// Kept off the object, which a handler may delete (a frame closing itself).
struct MessageFrame {
  CWnd* wnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  MessageFrame* outer;
};
thread_local MessageFrame* t_messages = nullptr;

std::mutex g_reporterLock;
ExceptionReporter g_reporter;

LRESULT CALLBACK ClassWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SubclassWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Compares the registered procedure, not the name, so a class registered elsewhere with
// FrameworkWindowProc() counts too. An unknown class answers false and is then treated like a
// control.
bool IsFrameworkClass(LPCWSTR className) {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return ::GetClassInfoExW(ResourceInstance(), className, &info) && info.lpfnWndProc == &ClassWndProc;
}

}  // namespace

// Binding and dispatch: the one place that touches the window procedure and the object link.
struct WindowBinding {
  static void BindClassWindow(CWnd* wnd, HWND window) {
    wnd->m_hWnd = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(wnd));
    ::SetPropW(window, kObjectProp, wnd);
  }

  // Drops the link between object and window; a subclassed window gets its procedure back
  // unless somebody subclassed it after us (then our procedure stays and just forwards).
  static void Unbind(CWnd* wnd) {
    // The handle is cleared first, so a second Unbind of the same object finds nothing to do.
    HWND window = std::exchange(wnd->m_hWnd, nullptr);
    if (!window) return;
    ::RemovePropW(window, kObjectProp);
    // A saved procedure marks a subclassed window; without one the link was made through
    // GWLP_USERDATA and is removed there.
    if (WNDPROC old = std::exchange(wnd->m_oldProc, nullptr)) {
      if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, GWLP_WNDPROC)) == &SubclassWndProc) {
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        ::RemovePropW(window, kOldProcProp);
      }
    } else {
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    }
    if (CWinApp* app = GetApp(); app && app->m_pMainWnd == wnd) app->m_pMainWnd = nullptr;
  }

  static LRESULT Dispatch(CWnd* wnd, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The frame lives on this stack and points to the one outside it. If a WM_COMMAND handler
    // sends WM_SETTEXT to another window, the chain reads WM_SETTEXT, then WM_COMMAND, until the
    // inner call returns.
    MessageFrame frame{wnd, message, wParam, lParam, t_messages};
    t_messages = &frame;
    LRESULT result = 0;
    try {
      result = wnd->WindowProc(message, wParam, lParam);
    } catch (...) {
      ReportException(window, message, std::current_exception());
      // A window whose creation handler failed is not created.
      result = (message == WM_CREATE) ? -1 : 0;
    }
    t_messages = frame.outer;
    // Only WM_NCDESTROY looks at the object again: after anything else it may be gone.
    if (message == WM_NCDESTROY && wnd->m_hWnd == window) FinishNcDestroy(wnd);
    return result;
  }

  static void FinishNcDestroy(CWnd* wnd) {
    CWinApp* app = GetApp();
    // Asked before Unbind, which clears m_pMainWnd and would make the answer false.
    const bool wasMain = app && app->m_pMainWnd == wnd;
    Unbind(wnd);
    // The main window gone ends the application's loop.
    if (wasMain) ::PostQuitMessage(0);
    try {
      wnd->PostNcDestroy();  // may delete the object
    } catch (...) {
      // The window is reported as null because the object has already been unbound from it.
      ReportException(nullptr, WM_NCDESTROY, std::current_exception());
    }
  }

  static CWnd* FromClassWindow(HWND window) {
    return reinterpret_cast<CWnd*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  }
};

namespace {

LRESULT CALLBACK ClassWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = WindowBinding::FromClassWindow(window);
  if (!wnd) {
    // WM_GETMINMAXINFO comes before WM_NCCREATE, so bind on whatever comes first.
    wnd = t_creating;
    // Messages that arrive after Unbind, or for a window made outside CreateEx, find no waiting
    // object and get the default handling.
    if (!wnd || wnd->m_hWnd) return ::DefWindowProcW(window, message, wParam, lParam);
    // Emptied before the message is dispatched, so that a child window created inside a creation
    // handler cannot bind to this same object.
    t_creating = nullptr;
    WindowBinding::BindClassWindow(wnd, window);
  }
  return WindowBinding::Dispatch(wnd, window, message, wParam, lParam);
}

LRESULT CALLBACK SubclassWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (auto* wnd = static_cast<CWnd*>(::GetPropW(window, kObjectProp)))
    return WindowBinding::Dispatch(wnd, window, message, wParam, lParam);
  // Unbound while somebody else's procedure sits above ours: keep the chain going.
  auto old = reinterpret_cast<WNDPROC>(::GetPropW(window, kOldProcProp));
  return old ? ::CallWindowProcW(old, window, message, wParam, lParam)
             : ::DefWindowProcW(window, message, wParam, lParam);
}

LPCWSTR PlainClass() {
  // The class is registered at the first call only. If that fails the atom stays 0, later calls
  // return null as well, and PreCreateWindow refuses the window.
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &ClassWndProc;
    wc.hInstance = ResourceInstance();
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kPlainClass;
    return ::RegisterClassExW(&wc);
  }();
  return atom ? kPlainClass : nullptr;
}

}  // namespace

WNDPROC detail::FrameworkWindowProc() { return &ClassWndProc; }

// ---- exception reporting ----

ExceptionReporter SetExceptionReporter(ExceptionReporter reporter) {
  std::lock_guard lock(g_reporterLock);
  return std::exchange(g_reporter, std::move(reporter));
}

void ReportException(HWND window, UINT message, std::exception_ptr error) {
  ExceptionReporter reporter;
  {
    // The reporter is copied under the lock and called outside it, so it may itself install
    // another reporter without locking the mutex twice.
    std::lock_guard lock(g_reporterLock);
    reporter = g_reporter;
  }
  try {
    if (reporter) {
      reporter(window, message, error);
      return;
    }
    char text[512];
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::snprintf(text, sizeof(text), "Rousely: exception in handler of message 0x%04X: %s\n", message, e.what());
    } catch (...) {
      std::snprintf(text, sizeof(text), "Rousely: unknown exception in handler of message 0x%04X\n", message);
    }
    ::OutputDebugStringA(text);
  } catch (...) {
    // A reporter that throws has nobody left to tell.
  }
}

// ---- CWnd ----

CWnd::~CWnd() {
  if (!m_hWnd) return;
  HWND window = m_hWnd;
  // Unbound first: the destruction messages must not reach a half-destroyed object.
  WindowBinding::Unbind(this);
  ::DestroyWindow(window);
}

CWnd* CWnd::FromHandle(HWND window) {
  if (!window) return nullptr;
  // The procedure on top decides where to look. When someone else's procedure sits above ours, the
  // property still finds the object, which is why BindClassWindow sets it as well.
  const auto proc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, GWLP_WNDPROC));
  if (proc == &ClassWndProc) return WindowBinding::FromClassWindow(window);
  return static_cast<CWnd*>(::GetPropW(window, kObjectProp));
}

const MessageMap* CWnd::GetMessageMap() const {
  static const MessageMap map = MapOf<CWnd>(CCmdTarget::GetMessageMap());
  return &map;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!cs.lpszClass) cs.lpszClass = PlainClass();
  return cs.lpszClass != nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int cx, int cy,
                    HWND parent, HMENU menuOrId) {
  if (m_hWnd) return FALSE;
  CREATESTRUCTW cs{};
  cs.dwExStyle = exStyle;
  cs.lpszClass = className;
  cs.lpszName = title;
  cs.style = static_cast<LONG>(style);
  cs.x = x;
  cs.y = y;
  cs.cx = cx;
  cs.cy = cy;
  cs.hwndParent = parent;
  cs.hMenu = menuOrId;
  cs.hInstance = ResourceInstance();
  if (!PreCreateWindow(cs)) {
    // A refused creation ends with the same call as a destroyed window, so objects that delete
    // themselves there are freed. Nothing may touch the object after it.
    PostNcDestroy();
    return FALSE;
  }
  const bool ours = IsFrameworkClass(cs.lpszClass);
  // For a class that is not ours the slot is null, so a framework window created inside the
  // control does not take this object. Putting the old value back afterwards also clears the slot
  // when creation failed before any message came.
  CWnd* const previous = std::exchange(t_creating, ours ? this : nullptr);
  HWND window = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y,
                                  cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  t_creating = previous;
  if (!window) return FALSE;
  if (!ours && !SubclassWindow(window)) {
    ::DestroyWindow(window);
    return FALSE;
  }
  // FALSE when this object is not the one bound to the new window at the end of creation.
  return m_hWnd == window;
}

BOOL CWnd::SubclassWindow(HWND window) {
  // One object holds one window and one window has one object: either side being taken already is
  // refused, as is a null or destroyed handle.
  if (m_hWnd || !window || !::IsWindow(window) || FromHandle(window)) return FALSE;
  m_hWnd = window;
  ::SetPropW(window, kObjectProp, this);
  // The handle is set by now, so an override can use the window, while its messages still go
  // straight to the old procedure.
  PreSubclassWindow();
  auto old = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassWndProc)));
  m_oldProc = old;
  ::SetPropW(window, kOldProcProp, reinterpret_cast<HANDLE>(old));
  return TRUE;
}

HWND CWnd::UnsubclassWindow() {
  // A window of a framework class has no old procedure to go back to, so it answers null and stays
  // bound. Otherwise the window lives on without the object, and the object may take another.
  if (!m_hWnd || !m_oldProc) return nullptr;
  HWND window = m_hWnd;
  WindowBinding::Unbind(this);
  return window;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (!parent || !parent->m_hWnd) return FALSE;
  return SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

HWND CWnd::GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
HWND CWnd::GetParent() const { return ::GetParent(m_hWnd); }
BOOL CWnd::IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
void CWnd::SetWindowText(const std::wstring& text) { ::SetWindowTextW(m_hWnd, text.c_str()); }

std::wstring CWnd::GetWindowText() const {
  const int length = ::GetWindowTextLengthW(m_hWnd);
  // One extra character leaves room for the terminator GetWindowTextW writes: for "abc" the length
  // is 3, the buffer 4 and the copied count 3, to which the string is then cut.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(m_hWnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

void CWnd::SetDlgItemText(int id, const std::wstring& text) { ::SetDlgItemTextW(m_hWnd, id, text.c_str()); }

std::wstring CWnd::GetDlgItemText(int id) const {
  HWND item = GetDlgItem(id);
  if (!item) return {};
  const int length = ::GetWindowTextLengthW(item);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(item, text.data(), length + 1);
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

void CWnd::CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
UINT CWnd::IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
void CWnd::SetFont(HFONT font, BOOL redraw) { SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw); }
HFONT CWnd::GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
HWND CWnd::SetFocus() { return ::SetFocus(m_hWnd); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
BOOL CWnd::UpdateWindow() { return ::UpdateWindow(m_hWnd); }
BOOL CWnd::Invalidate(BOOL erase) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
HMENU CWnd::GetMenu() const { return ::GetMenu(m_hWnd); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
void CWnd::GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
BOOL CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
BOOL CWnd::SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, insertAfter, x, y, cx, cy, flags);
}

int CWnd::MessageBox(const std::wstring& text, const wchar_t* caption, UINT type) {
  return ShowMessageBox(m_hWnd, text, caption, type);
}

void CWnd::CenterWindow() {
  // Child windows centre in their parent; popups over their owner when it is visible, else
  // on the work area of the monitor they are on.
  RECT own{};
  ::GetWindowRect(m_hWnd, &own);
  RECT area{};
  const bool child = (GetStyle() & WS_CHILD) != 0;
  HWND reference = child ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  if (child && reference) {
    ::GetClientRect(reference, &area);
    ::MapWindowPoints(reference, nullptr, reinterpret_cast<POINT*>(&area), 2);
  } else {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
    area = monitor.rcWork;
    // A hidden or minimised owner gives no useful place to centre on, so the monitor's work area
    // stays in force.
    if (reference && ::IsWindowVisible(reference) && !::IsIconic(reference)) ::GetWindowRect(reference, &area);
  }
  const int width = own.right - own.left;
  const int height = own.bottom - own.top;
  // All in screen coordinates: a 400 wide window in an area from 0 to 1920 gets its left edge at
  // (1920 - 400) / 2 = 760.
  POINT origin{area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2};
  // SetWindowPos places a child relative to its parent's client area, so the screen position is
  // converted back.
  if (child) ::MapWindowPoints(nullptr, reference, &origin, 1);
  ::SetWindowPos(m_hWnd, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::Default() {
  // The nearest frame of this object is the message it is handling now; frames of other objects
  // are passed over. Outside a message, or once the window is unbound, the answer is 0.
  const MessageFrame* frame = t_messages;
  while (frame && frame->wnd != this) frame = frame->outer;
  if (!frame || !m_hWnd) return 0;
  if (m_oldProc) return ::CallWindowProcW(m_oldProc, m_hWnd, frame->message, frame->wParam, frame->lParam);
  return ::DefWindowProcW(m_hWnd, frame->message, frame->wParam, frame->lParam);
}

void CWnd::PostNcDestroy() {}
void CWnd::PreSubclassWindow() {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // An entry in the map settles the message: the cases below, and Default(), run only if the
  // handler calls them itself.
  if (const MessageMapEntry* entry = FindMessageEntry(message)) {
    detail::DispatchArgs args;
    args.wParam = wParam;
    args.lParam = lParam;
    return Invoke(*entry, args);
  }
  switch (message) {
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) return 0;
      break;
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (OnNotify(wParam, lParam, &result)) return result;
      break;
    }
    case WM_DRAWITEM: {
      // Owner-drawn controls draw themselves: the parent hands the message back to them.
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Menu items are left to Default(), because their hwndItem holds a menu handle and not a
      // window.
      if (item && item->CtlType != ODT_MENU) {
        LRESULT result = 0;
        if (CWnd* control = FromHandle(item->hwndItem);
            control && control->OnChildNotify(message, wParam, lParam, &result))
          return result;
      }
      break;
    }
    case WM_MEASUREITEM: {
      const auto* item = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
      if (item && item->CtlType != ODT_MENU) {
        LRESULT result = 0;
        // This structure carries only the control's id, so the window is looked up. A control that
        // has no object yet, as while it is still being created, falls through to Default().
        CWnd* control = FromHandle(GetDlgItem(static_cast<int>(item->CtlID)));
        if (control && control->OnChildNotify(message, wParam, lParam, &result)) return result;
      }
      break;
    }
    default:
      break;
  }
  return Default();
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  int code = HIWORD(wParam);
  // A zero lParam means no control sent it. With wParam 0x0001E141 the id is 0xE141 (57665) and
  // the high word 1 marks an accelerator; the code is replaced so that menu and keyboard reach the
  // same handler. A control's notification keeps its own code.
  if (lParam == 0) {
    // A menu item, an accelerator (code 1) or a posted command: all run as CN_COMMAND, unless
    // the update handler says the command is disabled right now.
    code = CN_COMMAND;
    CCmdUI probe;
    probe.m_nID = id;
    // The command is swallowed only when an update handler ran and explicitly disabled it; a
    // command without such a handler goes on to run.
    if (OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &probe) && probe.m_enableChanged && !probe.m_enabled) return TRUE;
  }
  return OnCmdMsg(id, code, nullptr) ? TRUE : FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (!header) return FALSE;
  // The id of the sending window itself: popups such as tooltips report 0.
  const UINT id =
      header->hwndFrom ? static_cast<UINT>(::GetDlgCtrlID(header->hwndFrom)) : static_cast<UINT>(header->idFrom);
  const MessageMapEntry* entry = FindNotifyEntry(static_cast<int>(header->code), id);
  if (!entry) return FALSE;
  detail::DispatchArgs args;
  args.id = id;
  args.header = header;
  // The handler's answer is written through this pointer to WindowProc's local result, which
  // starts at 0 and is what the sender receives.
  args.result = result;
  Invoke(*entry, args);
  return TRUE;
}

bool CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

// ---- message loop steps ----

bool PreTranslate(MSG& msg) {
  HWND topLevel = nullptr;
  // For an edit box in a panel of a dialog the order is edit box, panel, dialog, so the innermost
  // object has the first say.
  for (HWND window = msg.hwnd; window; window = ::GetParent(window)) {
    topLevel = window;
    if (CWnd* wnd = CWnd::FromHandle(window)) {
      try {
        if (wnd->PreTranslateMessage(&msg)) return true;
      } catch (...) {
        ReportException(window, msg.message, std::current_exception());
        // A message whose pre-translation threw counts as consumed, so it is not dispatched as
        // well.
        return true;
      }
    }
    // Owners of popups are no parents: the walk stops at the top-level window.
    if (!(::GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD)) break;
  }
  CWinApp* app = GetApp();
  CWnd* main = app ? app->m_pMainWnd : nullptr;
  // When the walk ended at the main window its object has already been asked. A thread message has
  // no window, leaves topLevel null and so comes here too.
  if (main && main->m_hWnd && topLevel != main->m_hWnd) {
    try {
      return main->PreTranslateMessage(&msg) != FALSE;
    } catch (...) {
      ReportException(main->m_hWnd, msg.message, std::current_exception());
      return true;
    }
  }
  return false;
}

void ProcessMessage(MSG& msg) {
  if (PreTranslate(msg)) return;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

bool SameMessageQueued(HWND window, UINT message) {
  MSG queued;
  // The same value as lower and upper bound limits the search to this message, and PM_NOREMOVE
  // leaves it in the queue.
  return ::PeekMessageW(&queued, window, message, message, PM_NOREMOVE | PM_NOYIELD) != FALSE;
}

bool PumpMessagesUntil(std::function<bool()> done, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (done()) return true;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Posted again so that the loop further out also sees the quit.
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        return done();
      }
      ProcessMessage(msg);
      if (done()) return true;
    }
    const ULONGLONG now = ::GetTickCount64();
    // The time is checked only after the queue has been emptied, so a timeout of 0 still handles
    // what is already waiting.
    if (now >= deadline) return done();
    // Waits are cut to 50 ms so that done() is asked again even when no message comes: with 120 ms
    // left and a quiet queue they last about 50, 50 and 20 ms.
    const DWORD wait = static_cast<DWORD>(deadline - now);
    ::MsgWaitForMultipleObjectsEx(0, nullptr, wait < 50 ? wait : 50, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

}  // namespace fw
