// The New Frame command's window: an empty frame with the frame menu. It rings nothing, holds
// none of the alarm clock, and closes itself instead of ending the program.
#pragma once

#include "framework/Framework.h"

class CExtraFrame : public fw::CFrameWnd {
 public:
  BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | fw::FWS_ADDTOTITLE, fw::CWnd* parent = nullptr,
                 void* context = nullptr) override;
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  // Only the commands of its own menu; the program's others, sent here by mistake, do nothing.
  bool OnCmdMsg(UINT id, int code, fw::CCmdUI* pUpdate) override;
};
