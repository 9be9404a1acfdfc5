// A group box that carries the controls drawn inside its frame along with it: enabling,
// showing or moving the box does the same to them.
#pragma once

#include <windows.h>

#include "framework/Framework.h"

class CGroupControl : public fw::CButton {
 public:
  // Returns true to go on with the walk, false to stop it.
  using Action = bool (*)(HWND window, LPARAM param);

  CGroupControl() = default;
  ~CGroupControl() override;

  // Whatever button type the style names, the control made is a group box.
  BOOL Create(LPCWSTR caption, DWORD style, const RECT& rect, fw::CWnd* parent, UINT id) override;

  // Calls the action for each control that counts as inside the box. False when the action is
  // null, this is no group box, or an action asked to stop.
  bool ForEachInside(Action action, LPARAM param);

  // True when the window lies inside the box, or partly (then partial is set to true).
  BOOL TestPlacement(HWND window, BOOL& partial) const;

  // Act on controls with only one of the two tested corners inside too.
  BOOL m_bIncludePartial = FALSE;
  // The inside controls follow the box in Z-order: the walk starts after the box and ends at
  // the first control wholly outside. Otherwise every child of the parent is looked at.
  BOOL m_bControlsFollow = FALSE;

 protected:
  const fw::MessageMap* GetMessageMap() const override;

  LRESULT OnEnable(WPARAM enable, LPARAM);
  LRESULT OnShowWindow(WPARAM show, LPARAM);
  LRESULT OnWindowPosChanging(WPARAM, LPARAM windowPos);
};
