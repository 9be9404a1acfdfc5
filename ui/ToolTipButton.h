// Buttons that own a tooltip and feed it the mouse messages that reach them.
#pragma once

#include <windows.h>

#include "framework/Framework.h"

// The tooltip behaviour, shared by the plain and the bitmap button.
template <class ButtonBase>
class TipButton : public ButtonBase {
 public:
  TipButton() = default;
  ~TipButton() override { m_tip.DestroyWindow(); }

  // A null text changes nothing. The tool is registered once, with the client rectangle the
  // button has at that moment; later calls only change the text.
  void SetTipText(LPCWSTR text, BOOL activate) {
    if (!text || !this->m_hWnd) return;
    EnsureTip();
    if (m_tip.GetToolCount() == 0) {
      RECT client{};
      ::GetClientRect(this->m_hWnd, &client);
      m_tip.AddTool(this, text, &client, kToolId);
    }
    m_tip.UpdateTipText(text, this, kToolId);
    m_tip.Activate(activate);
  }

  // After the button changed size (another scaling), the tool covers it whole again.
  void UpdateTipRect() {
    if (!m_tip.m_hWnd || !this->m_hWnd) return;
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.hwnd = this->m_hWnd;
    info.uId = kToolId;
    ::GetClientRect(this->m_hWnd, &info.rect);
    m_tip.SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
  }

  BOOL PreTranslateMessage(MSG* msg) override {
    EnsureTip();
    m_tip.RelayEvent(msg);
    return ButtonBase::PreTranslateMessage(msg);
  }

  fw::CToolTipCtrl m_tip;

 private:
  static constexpr UINT_PTR kToolId = 1;

  void EnsureTip() {
    if (m_tip.m_hWnd || !this->m_hWnd) return;
    if (m_tip.Create(this, 0)) m_tip.Activate(TRUE);
  }
};

class CToolTipButton : public TipButton<fw::CButton> {};

class CToolTipBitmapButton : public TipButton<fw::CBitmapButton> {};
