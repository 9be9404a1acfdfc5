/*
 * Narrows the general frame to a window that stands alone: creation imposes a fixed style, loading
 * turns the menu's Exit into Close, and command routing drops what is not on a short list before
 * the base class sees it.
 */
#include "app/ExtraFrame.h"

#include <algorithm>
#include <iterator>

#include "res/resource.h"

namespace {

// No maximise box, like the main frame.
constexpr DWORD kFrameStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | fw::FWS_ADDTOTITLE;
// ID_FILE_CLOSE has to stay listed, or the Close item that LoadFrame puts in would do nothing.
constexpr UINT kFrameMenuCommands[] = {ID_FILE_NEW_FRAME, ID_FILE_CLOSE, ID_EDIT_UNDO,  ID_EDIT_CUT,
                                       ID_EDIT_COPY,      ID_EDIT_PASTE, ID_APP_ABOUT};

}  // namespace

BOOL CExtraFrame::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!fw::CFrameWnd::PreCreateWindow(cs)) return FALSE;
  // Set after the base call, so it replaces whatever style was there.
  cs.style = kFrameStyle;
  return TRUE;
}

BOOL CExtraFrame::LoadFrame(UINT resourceId, DWORD style, fw::CWnd* parent, void* context) {
  if (!fw::CFrameWnd::LoadFrame(resourceId, style, parent, context)) return FALSE;
  // Closing this window ends only this window.
  ::ModifyMenuW(GetMenu(), ID_APP_EXIT, MF_BYCOMMAND | MF_STRING, ID_FILE_CLOSE, L"&Close");
  return TRUE;
}

bool CExtraFrame::OnCmdMsg(UINT id, int code, fw::CCmdUI* pUpdate) {
  if (std::find(std::begin(kFrameMenuCommands), std::end(kFrameMenuCommands), id) == std::end(kFrameMenuCommands))
    return false;
  return fw::CFrameWnd::OnCmdMsg(id, code, pUpdate);
}
