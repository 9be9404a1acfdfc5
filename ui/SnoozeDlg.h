// The "WAKE UP" window: a huge Snooze button and a tiny Stop button, and no other way out.
#pragma once

#include "framework/Framework.h"

class CSnoozeDlg : public fw::CDialog {
 public:
  CSnoozeDlg(fw::CWnd* parent, bool snoozeEnabled);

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

 protected:
  const fw::MessageMap* GetMessageMap() const override;
};
