/*
 * Keeps a per-thread list of open scopes and one window waiting to close. A close request records
 * the window and runs the end callbacks from the newest scope to the oldest; the destructor that
 * empties the list then posts WM_CLOSE. With no scope open the message is posted straight away.
 */
#include "framework/ModalLoops.h"

#include <algorithm>
#include <vector>

namespace fw {

namespace {

thread_local std::vector<ModalLoopScope*> t_scopes;
thread_local HWND t_closeTarget = nullptr;

}  // namespace

ModalLoopScope::ModalLoopScope(std::function<void()> end) : m_end(std::move(end)) { t_scopes.push_back(this); }

ModalLoopScope::~ModalLoopScope() {
  t_scopes.erase(std::remove(t_scopes.begin(), t_scopes.end(), this), t_scopes.end());
  if (t_scopes.empty() && ClosePending()) ::PostMessageW(t_closeTarget, WM_CLOSE, 0, 0);
}

int OpenModalLoops() { return static_cast<int>(t_scopes.size()); }

void CloseAfterModalLoops(HWND window) {
  t_closeTarget = window;
  if (t_scopes.empty()) {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    return;
  }
  // Innermost first; an end only marks its loop, so the list does not change under us.
  const std::vector<ModalLoopScope*> scopes(t_scopes.rbegin(), t_scopes.rend());
  for (ModalLoopScope* scope : scopes)
    if (scope->m_end) scope->m_end();
}

bool ClosePending() {
  // A target whose window is gone is forgotten here, so the pending state ends by itself after the
  // close.
  if (t_closeTarget && !::IsWindow(t_closeTarget)) t_closeTarget = nullptr;
  return t_closeTarget != nullptr;
}

int CancelAnswer(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      return IDOK;
    case MB_YESNO:
      return IDNO;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    default:
      return IDCANCEL;
  }
}

}  // namespace fw
