// The "WAKE UP" window: a huge Snooze button and a tiny Stop button, and no other way out.
#pragma once

#include "framework/Framework.h"
#include "ui/Dpi.h"

class CSnoozeDlg : public fw::CDialog {
 public:
  CSnoozeDlg(fw::CWnd* parent, bool snoozeEnabled);

  // Shows the window without a loop of its own: each answer is posted to answerTo as
  // WM_WAKE_ANSWER (IDOK for Snooze, IDCANCEL for Stop), once; the owner closes the window.
  BOOL CreateModeless(HWND answerTo);
  // DoModal answers IDOK (1) for Snooze and IDCANCEL (2) for Stop.
  BOOL OnInitDialog() override;
  void DoDataExchange(fw::CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnStop();

  fw::CFont m_smallFont;
  fw::CFont m_bigFont;
  bool m_snoozeEnabled;
  fw::CButton m_stopButton;

 private:
  void Answer(int answer);
  HWND m_answerTo = nullptr;
  bool m_answered = false;

 protected:
  const fw::MessageMap* GetMessageMap() const override;

 private:
  // The two buttons' fonts, made for the DPI the window is shown at.
  void MakeFonts(UINT dpi);
  LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);

  DialogDpi m_dpi;
};
