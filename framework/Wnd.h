// The window base: a static window procedure binds the object to its window, forwards every
// message to WindowProc (message map, commands, notifications, else the default procedure) and
// unbinds at WM_NCDESTROY.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>

#include "framework/MessageMap.h"

namespace fw {

// Told about every exception a handler let out; the dispatch boundary stops it there. The
// default writes it to the debugger output.
using ExceptionReporter = std::function<void(HWND window, UINT message, std::exception_ptr error)>;
ExceptionReporter SetExceptionReporter(ExceptionReporter reporter);
void ReportException(HWND window, UINT message, std::exception_ptr error);

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  // Destroys its window if it still has one; a subclassed window gets its old procedure back
  // first, so the destruction runs through the window's own code only.
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // The object bound to a window, or null.
  static CWnd* FromHandle(HWND window);

  // className null: the framework's plain window class. A framework class binds the object at
  // the window's first message; any other class (a control) is subclassed once created.
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int cx, int cy, HWND parent,
                HMENU menuOrId);

  BOOL SubclassWindow(HWND window);
  HWND UnsubclassWindow();
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  BOOL DestroyWindow();

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

  HWND GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  HWND GetParent() const;
  BOOL IsWindow() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL ShowWindow(int command);
  BOOL IsWindowEnabled() const;
  BOOL IsWindowVisible() const;
  void SetWindowText(const std::wstring& text);
  std::wstring GetWindowText() const;
  void SetDlgItemText(int id, const std::wstring& text);
  std::wstring GetDlgItemText(int id) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  void SetFont(HFONT font, BOOL redraw = TRUE);
  HFONT GetFont() const;
  HWND SetFocus();
  BOOL SetForegroundWindow();
  void CenterWindow();
  BOOL UpdateWindow();
  BOOL Invalidate(BOOL erase = TRUE);
  HMENU GetMenu() const;
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  void GetWindowRect(RECT* rect) const;
  void GetClientRect(RECT* rect) const;
  BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  BOOL SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
  // A message box owned by this window, through the program's message-box seam.
  int MessageBox(const std::wstring& text, const wchar_t* caption = nullptr, UINT type = MB_OK);

  // The application's loop and the modal loops offer every message to the object of the
  // window it is for, then to its parents' objects, before translating it. True: consumed.
  virtual BOOL PreTranslateMessage(MSG* msg);

  // Map dispatch: Message/Registered entries, WM_COMMAND through OnCommand, WM_NOTIFY through
  // OnNotify, WM_DRAWITEM reflected to the control's object; anything else goes to Default().
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // The previous window procedure (subclassed windows, dialogs) or DefWindowProc, with the
  // message being handled.
  LRESULT Default();

  virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
  // Runs after WM_NCDESTROY, once the object is unbound; frames delete themselves here.
  virtual void PostNcDestroy();
  // Runs when a window is subclassed, just before the framework's procedure takes over.
  virtual void PreSubclassWindow();

  // WM_COMMAND: a command from a menu or an accelerator runs unless its update handler
  // disables it; then OnCmdMsg. True when handled.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A message the parent reflects back to the control it concerns (WM_DRAWITEM,
  // WM_MEASUREITEM). True when handled, with the result to return.
  virtual bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

 protected:
  const MessageMap* GetMessageMap() const override;

 private:
  friend struct WindowBinding;
  WNDPROC m_oldProc = nullptr;  // set while subclassed
};

// Pre-translation for one message as every loop does it: the chain from the message's window
// up to its top-level window, then the main window (its accelerators) for a message that is not
// under it. True when consumed.
bool PreTranslate(MSG& msg);
// One message the way the loops handle it: PreTranslate, else TranslateMessage and dispatch.
void ProcessMessage(MSG& msg);
// True when another `message` is already posted to `window` and waiting: a handler whose work
// the later one repeats can leave it to that one. May run messages sent from other threads, so
// a caller keeps its objects under a ModalLoopScope.
bool SameMessageQueued(HWND window, UINT message);
// Runs the same message steps until done() answers true (checked before waiting and after each
// message) or the time runs out. A WM_QUIT is put back and ends the pump. For tests.
bool PumpMessagesUntil(std::function<bool()> done, DWORD timeoutMs);

namespace detail {
// The procedure of every framework window class: classes registered with it bind their object
// at creation (CreateEx) instead of being subclassed.
WNDPROC FrameworkWindowProc();
}  // namespace detail

}  // namespace fw
