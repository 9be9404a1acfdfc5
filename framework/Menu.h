// Menus and fonts owned by the object that loaded or made them.
#pragma once

#include <windows.h>

namespace fw {

class CMenu {
 public:
  CMenu() = default;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  CMenu(CMenu&& other) noexcept;
  CMenu& operator=(CMenu&& other) noexcept;
  // Destroys a menu it still holds.
  ~CMenu();

  HMENU m_hMenu = nullptr;

  BOOL LoadMenu(UINT id);
  // Takes ownership; FALSE when it already holds a menu or the handle is null.
  BOOL Attach(HMENU menu);
  HMENU Detach();
  BOOL DestroyMenu();
  HMENU GetSafeHmenu() const { return m_hMenu; }
  operator HMENU() const { return m_hMenu; }

  HMENU GetSubMenu(int position) const;
  int GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;
  UINT GetMenuState(UINT idOrPosition, UINT flags) const;
  // CheckMenuItem and EnableMenuItem return the previous state, or 0xFFFFFFFF for no such item.
  UINT CheckMenuItem(UINT idOrPosition, UINT flags);
  UINT EnableMenuItem(UINT idOrPosition, UINT flags);
  BOOL ModifyMenu(UINT idOrPosition, UINT flags, UINT_PTR newId, LPCWSTR text);
  int GetMenuString(UINT idOrPosition, wchar_t* buffer, int length, UINT flags) const;
};

class CFont {
 public:
  CFont() = default;
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;
  CFont(CFont&& other) noexcept;
  CFont& operator=(CFont&& other) noexcept;
  ~CFont();

  // A font of the face at tenthsOfPoint / 10 points on dc (null: the screen).
  BOOL CreatePointFont(int tenthsOfPoint, LPCWSTR face, HDC dc = nullptr);
  BOOL CreateFontIndirect(const LOGFONTW& font);
  BOOL DeleteObject();
  HFONT GetSafeHandle() const { return m_hFont; }
  operator HFONT() const { return m_hFont; }

 private:
  HFONT m_hFont = nullptr;
};

}  // namespace fw
