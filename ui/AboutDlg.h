// The about box, with a bitmap button that opens the donation page in the browser.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "framework/Framework.h"
#include "ui/Dpi.h"
#include "ui/ToolTipButton.h"

// The donation page's address, from the payment host and payee the build was given.
std::wstring DonationAddress();

// Every shell "open" of the about box goes through here, so tests can stand in for the browser.
using ShellOpenHandler = std::function<void(HWND owner, const std::wstring& verb, const std::wstring& file, int show)>;
// Returns the previous handler; an empty one means the real ShellExecuteW.
ShellOpenHandler SetShellOpenHandler(ShellOpenHandler handler);

class CAboutDlg : public fw::CDialog {
 public:
  explicit CAboutDlg(fw::CWnd* parent);
  ~CAboutDlg() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(fw::CDataExchange* dx) override;
  void OnDonate();

  CToolTipBitmapButton m_donateButton;

 protected:
  const fw::MessageMap* GetMessageMap() const override;

 private:
  // The program's icon at the size for the window's DPI (32 pixels at 100 %).
  void ShowIcon();
  LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);

  DialogDpi m_dpi;
  fw::UniqueIcon m_icon;
};
