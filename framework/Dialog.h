// Dialogs from templates: modal with the framework's own loop (so controls see their messages
// in PreTranslateMessage), or modeless; data exchange attaches member controls.
#pragma once

#include <windows.h>

#include "framework/Wnd.h"

namespace fw {

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, bool saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  bool m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

// Subclasses the template's control <id> into control, the first time only. Throws
// std::runtime_error when the dialog has no such control (UpdateData then answers FALSE).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  // Runs the dialog in its own loop with its owner disabled; returns EndDialog's result, or -1
  // when the dialog cannot be created. Without a parent the owner is the main window's last
  // active pop-up.
  virtual INT_PTR DoModal();
  // Modeless: hidden unless the template says WS_VISIBLE. WM_INITDIALOG reaches OnInitDialog.
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  // Modal: ends the loop with the result. Modeless: hides the window.
  void EndDialog(int result);

  // Base: fills controls from the template's initial data, then UpdateData(FALSE).
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* dx);
  // UpdateData(TRUE) then EndDialog(IDOK).
  virtual void OnOK();
  // EndDialog(IDCANCEL).
  virtual void OnCancel();
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // Keyboard navigation of the dialog (Tab, Enter, Escape, mnemonics).
  BOOL PreTranslateMessage(MSG* msg) override;
  // This dialog's map, then the application's.
  bool OnCmdMsg(UINT id, int code, CCmdUI* pUpdate) override;

  // Adds the template's initial data (resource type "CONTROLINIT", same id as the template) to
  // its combo and list boxes. Done by OnInitDialog; TRUE when there was nothing wrong.
  BOOL ExecuteDlgInit(UINT templateId);

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

 protected:
  const MessageMap* GetMessageMap() const override;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND CreateFromTemplate(HWND owner);

  bool m_inModalLoop = false;
  bool m_endModal = false;
  INT_PTR m_nModalResult = -1;
};

}  // namespace fw
