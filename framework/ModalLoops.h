// Every loop that runs inside a handler (a message box, a modal dialog) and every handler that
// must finish before its objects may go registers here. A close request that arrives while any
// is open ends them all as cancelled at once and closes the window once the last has returned,
// so nothing further down the stack comes back to a destroyed object.
#pragma once

#include <windows.h>

#include <functional>

namespace fw {

class ModalLoopScope {
 public:
  // end: ends the loop at once as cancelled (called at most until the loop has returned); empty
  // for a handler that runs no loop of its own but must not lose its objects under it.
  explicit ModalLoopScope(std::function<void()> end = {});
  ~ModalLoopScope();
  ModalLoopScope(const ModalLoopScope&) = delete;
  ModalLoopScope& operator=(const ModalLoopScope&) = delete;

  void SetEnd(std::function<void()> end) { m_end = std::move(end); }

 private:
  friend void CloseAfterModalLoops(HWND window);
  std::function<void()> m_end;
};

// Scopes open on this thread.
int OpenModalLoops();

// Ends every open loop of this thread as cancelled and posts WM_CLOSE to the window once the last
// scope has gone (at once when none is open). Until the window is destroyed, loops that begin
// end at once: ClosePending() is true.
void CloseAfterModalLoops(HWND window);

// A close waits for this thread's handlers to return; code coming back from a modal call
// should do no more than it must.
bool ClosePending();

// The answer a box of this type gives when it is ended without the user: its cancelling button.
int CancelAnswer(UINT type);

}  // namespace fw
