/*
 * Gives a menu handle and a font handle one owner each, which frees it in its destructor. Moving,
 * detaching and destroying all empty the member through std::exchange, so the old owner no longer
 * frees the handle, and loading, attaching or creating is refused while one is held. Without a
 * menu, the menu calls answer with a failure value instead of calling the system.
 */
#include "framework/Menu.h"

#include <cstdlib>
#include <utility>

#include "framework/Resources.h"

namespace fw {

// ---- CMenu ----

CMenu::CMenu(CMenu&& other) noexcept : m_hMenu(std::exchange(other.m_hMenu, nullptr)) {}

CMenu& CMenu::operator=(CMenu&& other) noexcept {
  if (this != &other) {
    DestroyMenu();
    m_hMenu = std::exchange(other.m_hMenu, nullptr);
  }
  return *this;
}

CMenu::~CMenu() { DestroyMenu(); }

BOOL CMenu::LoadMenu(UINT id) {
  // Overwriting a held handle would leak it, so call DestroyMenu or Detach first.
  if (m_hMenu) return FALSE;
  m_hMenu = ::LoadMenuW(ResourceInstance(), MAKEINTRESOURCEW(id));
  return m_hMenu != nullptr;
}

BOOL CMenu::Attach(HMENU menu) {
  if (m_hMenu || !menu) return FALSE;
  m_hMenu = menu;
  return TRUE;
}

HMENU CMenu::Detach() { return std::exchange(m_hMenu, nullptr); }

BOOL CMenu::DestroyMenu() {
  HMENU menu = std::exchange(m_hMenu, nullptr);
  return menu ? ::DestroyMenu(menu) : FALSE;
}

// The sub-menu still belongs to this menu and is destroyed with it, so it must not be attached to
// another CMenu.
HMENU CMenu::GetSubMenu(int position) const { return m_hMenu ? ::GetSubMenu(m_hMenu, position) : nullptr; }
int CMenu::GetMenuItemCount() const { return m_hMenu ? ::GetMenuItemCount(m_hMenu) : -1; }
UINT CMenu::GetMenuItemID(int position) const {
  return m_hMenu ? ::GetMenuItemID(m_hMenu, position) : static_cast<UINT>(-1);
}
UINT CMenu::GetMenuState(UINT idOrPosition, UINT flags) const {
  return m_hMenu ? ::GetMenuState(m_hMenu, idOrPosition, flags) : static_cast<UINT>(-1);
}
UINT CMenu::CheckMenuItem(UINT idOrPosition, UINT flags) {
  return m_hMenu ? static_cast<UINT>(::CheckMenuItem(m_hMenu, idOrPosition, flags)) : static_cast<UINT>(-1);
}
UINT CMenu::EnableMenuItem(UINT idOrPosition, UINT flags) {
  return m_hMenu ? static_cast<UINT>(::EnableMenuItem(m_hMenu, idOrPosition, flags)) : static_cast<UINT>(-1);
}
BOOL CMenu::ModifyMenu(UINT idOrPosition, UINT flags, UINT_PTR newId, LPCWSTR text) {
  return m_hMenu ? ::ModifyMenuW(m_hMenu, idOrPosition, flags, newId, text) : FALSE;
}
int CMenu::GetMenuString(UINT idOrPosition, wchar_t* buffer, int length, UINT flags) const {
  return m_hMenu ? ::GetMenuStringW(m_hMenu, idOrPosition, buffer, length, flags) : 0;
}

// ---- CFont ----

CFont::CFont(CFont&& other) noexcept : m_hFont(std::exchange(other.m_hFont, nullptr)) {}

CFont& CFont::operator=(CFont&& other) noexcept {
  if (this != &other) {
    DeleteObject();
    m_hFont = std::exchange(other.m_hFont, nullptr);
  }
  return *this;
}

CFont::~CFont() { DeleteObject(); }

BOOL CFont::DeleteObject() {
  HFONT font = std::exchange(m_hFont, nullptr);
  return font ? ::DeleteObject(font) : FALSE;
}

BOOL CFont::CreateFontIndirect(const LOGFONTW& font) {
  if (m_hFont) return FALSE;
  m_hFont = ::CreateFontIndirectW(&font);
  return m_hFont != nullptr;
}

BOOL CFont::CreatePointFont(int tenthsOfPoint, LPCWSTR face, HDC dc) {
  LOGFONTW font{};
  font.lfCharSet = DEFAULT_CHARSET;
  // Longer names are cut to 31 characters and a terminator; a null face leaves the choice to the
  // font mapper.
  if (face) ::lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
  HDC screen = dc ? nullptr : ::GetDC(nullptr);
  HDC target = dc ? dc : screen;
  // Points to device pixels, then to the logical units of the DC's mapping mode.
  POINT size{0, ::MulDiv(::GetDeviceCaps(target, LOGPIXELSY), tenthsOfPoint, 720)};
  // DPtoLP also applies the DC's origins, so converting (0, 0) too and subtracting leaves a pure
  // length. With 96 dots per inch, MM_TEXT and 90 tenths, 96 * 90 / 720 = 12 and lfHeight becomes
  // -12.
  POINT origin{0, 0};
  ::DPtoLP(target, &size, 1);
  ::DPtoLP(target, &origin, 1);
  // A negative height asks for character height rather than cell height; abs is needed because y
  // grows upwards in some mapping modes.
  font.lfHeight = -std::abs(size.y - origin.y);
  if (screen) ::ReleaseDC(nullptr, screen);
  return CreateFontIndirect(font);
}

}  // namespace fw
