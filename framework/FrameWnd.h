// A top-level frame: window class with the frame's icon, its menu, accelerators and title from
// one resource id; menu items greyed when nothing handles them; commands routed on to the
// application object.
#pragma once

#include <windows.h>

#include <string>

#include "framework/Wnd.h"

namespace fw {

// Frame style bit: the title carries the document's name. Kept in the style like any other bit.
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;

class CFrameWnd : public CWnd {
 public:
  CFrameWnd() = default;
  ~CFrameWnd() override;

  // Registers a window class with icon <resourceId>, loads menu <resourceId> and accelerators
  // <resourceId>, takes string <resourceId> as the title and creates the window, not shown.
  virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                         void* context = nullptr);

  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  // Accelerators of the frame.
  BOOL PreTranslateMessage(MSG* msg) override;
  // This frame's map, then the application's.
  bool OnCmdMsg(UINT id, int code, CCmdUI* pUpdate) override;

  HACCEL m_hAccelTable = nullptr;  // from the resources: freed with the module
  UINT m_nIDResource = 0;
  std::wstring m_strTitle;

 protected:
  const MessageMap* GetMessageMap() const override;
  // WM_CLOSE: destroys the window.
  virtual void OnClose();
  // Frames live on the heap and go with their window.
  void PostNcDestroy() override;

  LRESULT OnInitMenuPopup(WPARAM menu, LPARAM lParam);
};

// Runs the command-update handlers of target for every item of a pop-up menu; an item whose
// state no update handler set is enabled exactly when a command handler exists.
void UpdateMenuItems(CCmdTarget& target, HMENU popup);

}  // namespace fw
