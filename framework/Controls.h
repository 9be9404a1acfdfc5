// Thin wrappers of the standard and common controls; attach them with DDX_Control or
// SubclassDlgItem, or make them with Create.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "framework/Handles.h"
#include "framework/Wnd.h"

namespace fw {

// Loads the common controls (version 6, as the manifest asks) once. Not done at start: the tray
// icon needs none of them, so dialogs and tooltips call this before they are made.
void EnsureCommonControls();

class CButton : public CWnd {
 public:
  int GetCheck() const;
  void SetCheck(int check);
  // The button-type and other BS_ bits of the style (low 16 bits).
  UINT GetButtonStyle() const;
  void SetButtonStyle(UINT style, BOOL redraw = TRUE);
  virtual BOOL Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);

  // Owner-drawn buttons draw here; the parent reflects WM_DRAWITEM to the button.
  virtual void DrawItem(DRAWITEMSTRUCT* item);
  bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

// An owner-drawn button showing one of four bitmaps: normal, pressed, focused, disabled.
class CBitmapButton : public CButton {
 public:
  // Subclasses control <id> of the parent, loads the bitmaps named by its caption plus "U", "D",
  // "F" and "X" and sizes the button to the "U" bitmap. FALSE when the control or the "U"
  // bitmap is missing.
  BOOL AutoLoad(UINT id, CWnd* parent);
  // TRUE when every named bitmap loaded; the normal one is required.
  BOOL LoadBitmaps(LPCWSTR up, LPCWSTR down = nullptr, LPCWSTR focus = nullptr, LPCWSTR disabled = nullptr);
  // Resizes the button to the normal bitmap.
  void SizeToContent();
  void DrawItem(DRAWITEMSTRUCT* item) override;

  // Which bitmap a draw state shows: pressed before focused before disabled, each only when
  // loaded; otherwise the normal one.
  HBITMAP BitmapForState(UINT itemState) const;

  UniqueBitmap m_bitmap;
  UniqueBitmap m_bitmapSel;
  UniqueBitmap m_bitmapFocus;
  UniqueBitmap m_bitmapDisabled;
};

class CToolTipCtrl : public CWnd {
 public:
  // A tooltip window owned by parent (WS_POPUP is always added).
  BOOL Create(CWnd* parent, DWORD style = 0);
  // toolId 0: the tool is the window itself (TTF_IDISHWND); otherwise an area of the window,
  // rect or else its client rectangle. A null text asks the owner (LPSTR_TEXTCALLBACK).
  BOOL AddTool(CWnd* wnd, LPCWSTR text, const RECT* rect, UINT_PTR toolId);
  void UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR toolId);
  void RelayEvent(MSG* msg);
  void Activate(BOOL activate);
  int GetToolCount() const;
  // The text of a tool, empty when there is none.
  std::wstring GetText(CWnd* wnd, UINT_PTR toolId) const;
};

class CComboBox : public CWnd {
 public:
  int AddString(LPCWSTR text);
  int InsertString(int index, LPCWSTR text);
  int DeleteString(UINT index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  std::wstring GetLBText(int index) const;
};

class CEdit : public CWnd {
 public:
  void SetLimitText(UINT maxChars);
};

class CSliderCtrl : public CWnd {
 public:
  int GetPos() const;
  void SetPos(int position);
  void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
  void SetRangeMin(int minimum, BOOL redraw = FALSE);
  void SetRangeMax(int maximum, BOOL redraw = FALSE);
  int GetRangeMin() const;
  int GetRangeMax() const;
  // Returns the previous page size.
  int SetPageSize(int size);
  int GetPageSize() const;
};

class CSpinButtonCtrl : public CWnd {
 public:
  void SetRange(short lower, short upper);
  void GetRange(int& lower, int& upper) const;
  int SetPos(int position);
  int GetPos() const;
};

}  // namespace fw
