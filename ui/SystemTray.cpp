#include "ui/SystemTray.h"

#include <windowsx.h>

#include <cwchar>
#include <iterator>

#include "framework/ModalLoops.h"
#include "res/resource.h"
#include "ui/Dpi.h"

const UINT WM_TASKBARCREATED = ::RegisterWindowMessageW(L"TaskbarCreated");

UINT CSystemTray::s_nMaxTipLength = 64;

// {cf6a6449-a8bc-42ad-ae92-4ec04ccbf30b}
const GUID CSystemTray::kIconGuid = {0xcf6a6449, 0xa8bc, 0x42ad, {0xae, 0x92, 0x4e, 0xc0, 0x4c, 0xcb, 0xf3, 0x0b}};

namespace {

CSystemTray::ShellNotifyFn& ShellNotify() {
  static CSystemTray::ShellNotifyFn fn;
  return fn;
}

// The whole record: the GUID and the balloon's own icon are in its newer fields.
constexpr DWORD kIconDataSize = sizeof(NOTIFYICONDATAW);

void CopyText(wchar_t* target, size_t capacity, const wchar_t* text) {
  std::wcsncpy(target, text ? text : L"", capacity - 1);
  target[capacity - 1] = L'\0';
  // A cut between the halves of a surrogate pair (an emoji in a playlist name) shows as a box.
  const size_t length = std::wcslen(target);
  if (length > 0 && target[length - 1] >= 0xd800 && target[length - 1] <= 0xdbff) target[length - 1] = L'\0';
}

}  // namespace

CSystemTray::ShellNotifyFn CSystemTray::SetShellNotify(ShellNotifyFn fn) {
  ShellNotifyFn previous = std::move(ShellNotify());
  ShellNotify() = std::move(fn);
  return previous;
}

CSystemTray::CSystemTray() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (::GetVersionExW(&version))
    m_bShell5 = version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion > 4;
#pragma GCC diagnostic pop
}

CSystemTray::~CSystemTray() {
  Uninstall();
  DestroyWindow();
  m_menu.DestroyMenu();
}

BOOL CSystemTray::Notify(DWORD message) {
  // With a GUID identity every call names the icon by it, the add included.
  m_iconData.uFlags &= ~static_cast<UINT>(NIF_GUID);
  if (m_bGuidIdentity) m_iconData.uFlags |= NIF_GUID;
  if (ShellNotify()) return ShellNotify()(message, &m_iconData);
  return ::Shell_NotifyIconW(message, &m_iconData);
}

BOOL CSystemTray::Install(fw::CWnd* owner, UINT callbackMessage, const wchar_t* tip, HICON icon, UINT iconId,
                          BOOL hidden, const wchar_t* balloonText, const wchar_t* balloonTitle, DWORD balloonIconFlags,
                          UINT balloonSeconds) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  m_bTrayUsable = LOBYTE(LOWORD(::GetVersion())) >= 4;
#pragma GCC diagnostic pop
  if (!m_bTrayUsable) return FALSE;
  s_nMaxTipLength = 128;

  CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr);

  m_iconData.cbSize = kIconDataSize;
  m_iconData.hWnd = (owner && owner->GetSafeHwnd()) ? owner->GetSafeHwnd() : m_hWnd;
  m_iconData.uID = iconId;
  m_iconData.hIcon = icon;
  m_iconData.uCallbackMessage = callbackMessage;
  m_iconData.guidItem = kIconGuid;
  // Version 4 shows the tooltip only when asked for it.
  m_iconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  CopyText(m_iconData.szTip, s_nMaxTipLength, tip);

  m_menu.LoadMenu(LOWORD(iconId));

  if (m_bShell5 && balloonText) {
    m_iconData.uFlags |= NIF_INFO;
    CopyText(m_iconData.szInfo, 256, balloonText);
    CopyText(m_iconData.szInfoTitle, 64, balloonTitle);
    m_iconData.uTimeout = balloonSeconds * 1000;
    m_iconData.dwInfoFlags = balloonIconFlags;
  }
  m_uAddFlags = m_iconData.uFlags;

  // An icon asked for hidden is not added: the record is kept ready and nothing reaches the shell.
  if (hidden) return TRUE;
  const BOOL added = AddIcon();
  m_bIconRemoved = m_bIconHidden = m_bReAddPending = !added;
  if (!added) {
    // Explorer may still be busy at logon: without the icon there is no way to configure or end
    // the program, so the add is tried again a few times and whenever a taskbar appears.
    m_addRetriesLeft = kAddRetries;
    ::SetTimer(m_hWnd, kAddRetryTimer, kAddRetryMilliseconds, nullptr);
  }

  if (balloonText) m_iconData.szInfo[0] = L'\0';
  return added;
}

BOOL CSystemTray::AddIcon() {
  m_iconData.uFlags = m_uAddFlags;
  BOOL added = Notify(NIM_ADD);
  if (!added && m_bGuidIdentity) {
    // Windows gives the GUID to the path of the program that first showed it and refuses it to
    // a copy elsewhere (a portable copy that was moved): the window and id still make an icon.
    m_bGuidIdentity = false;
    m_iconData.uFlags = m_uAddFlags;
    added = Notify(NIM_ADD);
    // Refused both ways: the shell is not ready yet, whatever the GUID; the next try asks again.
    if (!added) m_bGuidIdentity = true;
  }
  if (added) SetVersion();
  return added;
}

void CSystemTray::SetVersion() {
  // Asked again after every add: a new taskbar knows nothing of the old icon. A shell that
  // refuses keeps the old callback layout, and the handler follows whichever is in force.
  const UINT timeout = m_iconData.uTimeout;  // the version shares its place in the record
  m_iconData.uVersion = NOTIFYICON_VERSION_4;
  m_iconData.uFlags = 0;
  m_bVersion4 = Notify(NIM_SETVERSION) != FALSE;
  m_iconData.uTimeout = timeout;
}

BOOL CSystemTray::ChangeIcon(UINT resourceId) {
  // The shell's own size for the notification area (16 at 100 %), so the tray stays sharp.
  fw::UniqueIcon icon = LoadShellIcon(resourceId, IconMetric::kSmall);
  if (!icon) return FALSE;
  if (!m_bTrayUsable) return FALSE;
  m_iconData.uFlags = NIF_ICON;
  m_iconData.hIcon = icon.get();
  // The previous loaded icon is no longer the record's, so it goes now.
  m_loadedIcon = std::move(icon);
  if (m_bIconHidden) return TRUE;
  return Notify(NIM_MODIFY);
}

BOOL CSystemTray::ChangeTip(const wchar_t* text) {
  if (!m_bTrayUsable) return FALSE;
  m_iconData.uFlags = NIF_TIP | NIF_SHOWTIP;
  CopyText(m_iconData.szTip, s_nMaxTipLength, text);
  if (m_bIconHidden) return TRUE;
  return Notify(NIM_MODIFY);
}

BOOL CSystemTray::ShowBalloon(const wchar_t* text, const wchar_t* title, DWORD iconFlags, UINT timeoutSeconds) {
  if (!m_bTrayUsable || m_bIconHidden) return FALSE;
  m_iconData.uFlags = NIF_INFO;
  CopyText(m_iconData.szInfo, std::size(m_iconData.szInfo), text);
  CopyText(m_iconData.szInfoTitle, std::size(m_iconData.szInfoTitle), title);
  m_iconData.uTimeout = timeoutSeconds * 1000;
  m_iconData.hBalloonIcon = nullptr;
  if ((iconFlags & NIIF_ICON_MASK) == NIIF_USER) {
    m_balloonIcon =
        LoadShellIcon(IDR_MAINFRAME, (iconFlags & NIIF_LARGE_ICON) ? IconMetric::kLarge : IconMetric::kSmall);
    m_iconData.hBalloonIcon = m_balloonIcon.get();
    // Without its own icon the balloon still says it is information.
    if (!m_balloonIcon) iconFlags = (iconFlags & ~static_cast<DWORD>(NIIF_ICON_MASK | NIIF_LARGE_ICON)) | NIIF_INFO;
  }
  m_iconData.dwInfoFlags = iconFlags;
  const BOOL shown = Notify(NIM_MODIFY);
  // The balloon is shown once: a later modify or re-add must not bring it back.
  m_iconData.uFlags &= ~static_cast<UINT>(NIF_INFO);
  m_iconData.szInfo[0] = L'\0';
  return shown;
}

UINT CSystemTray::IsItemChecked(UINT id, UINT flags) {
  flags &= ~static_cast<UINT>(MF_CHECKED);
  // Unchecking reports the previous state; putting that state back leaves the mark as it was.
  const UINT previous = ::CheckMenuItem(m_menu.GetSafeHmenu(), id, flags);
  ::CheckMenuItem(m_menu.GetSafeHmenu(), id, flags | previous);
  return previous;
}

void CSystemTray::PrepareMenu(HMENU) {}

LRESULT CSystemTray::HandleIconMessage(WPARAM wParam, LPARAM lParam) {
  const UINT event = LOWORD(lParam);
  const UINT id = m_bVersion4 ? HIWORD(lParam) : static_cast<UINT>(wParam);
  if (id != m_iconData.uID) return 0;
  fw::CWnd* target = m_pTargetWnd;
  if (!target && fw::GetApp()) target = fw::GetApp()->m_pMainWnd;
  if (!target || !target->GetSafeHwnd()) return 0;

  switch (event) {
    case WM_CONTEXTMENU:
      // Version 4: a right click, Shift+F10 or the menu key on the icon; wParam is where the
      // menu belongs (the icon itself when the keyboard asked).
      if (m_bVersion4) ShowMenu(target, POINT{GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
      break;
    case WM_RBUTTONUP:
      // Version 4 follows it with WM_CONTEXTMENU; only the older layout opens the menu here.
      if (!m_bVersion4) {
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ShowMenu(target, cursor);
      }
      break;
    case NIN_SELECT:
    case NIN_KEYSELECT:
      // A click, or Enter or Space on the icon the keyboard reached.
      PostDefaultCommand(target);
      break;
    case WM_LBUTTONDBLCLK:
      // Version 4 reports each click of a double click as a selection already.
      if (!m_bVersion4) PostDefaultCommand(target);
      break;
    default:
      break;
  }
  return 1;
}

void CSystemTray::ShowMenu(fw::CWnd* target, POINT at) {
  HMENU popup = m_menu.GetSubMenu(0);
  if (!popup) return;
  ::SetMenuDefaultItem(popup, m_nDefaultItem, m_bDefaultByPosition);
  PrepareMenu(popup);
  // Our window must be foreground before TrackPopupMenu or the menu will not disappear when the
  // user clicks away.
  target->SetForegroundWindow();
  // The menu runs a loop of its own: a close request ends it like a box, and waits for it.
  fw::ModalLoopScope menuLoop([] { ::EndMenu(); });
  if (fw::ClosePending()) return;
  ::TrackPopupMenu(popup, TPM_LEFTBUTTON, at.x, at.y, 0, target->GetSafeHwnd(), nullptr);
  // Makes the menu close properly when the next click lands elsewhere.
  target->PostMessage(WM_NULL, 0, 0);
}

void CSystemTray::PostDefaultCommand(fw::CWnd* target) {
  target->SetForegroundWindow();
  UINT command = m_nDefaultItem;
  if (m_bDefaultByPosition) {
    fw::CMenu fresh;
    if (!fresh.LoadMenu(m_iconData.uID)) return;
    HMENU popup = fresh.GetSubMenu(0);
    if (!popup) return;
    command = ::GetMenuItemID(popup, static_cast<int>(m_nDefaultItem));
  }
  target->PostMessage(WM_COMMAND, command, 0);
}

LRESULT CSystemTray::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_iconData.uCallbackMessage != 0 && message == m_iconData.uCallbackMessage)
    return HandleIconMessage(wParam, lParam);
  return fw::CWnd::WindowProc(message, wParam, lParam);
}

void CSystemTray::ReAddIcon() {
  if (!m_bReAddPending || m_bIconHidden) return;
  m_iconData.uFlags = m_uAddFlags;
  BOOL added = Notify(NIM_ADD);
  if (added) {
    SetVersion();
  } else {
    // A work-area change leaves the icon where it was, and the shell refuses to add it twice; it
    // is still shown, so bring it up to date instead of giving up on it.
    m_iconData.uFlags = m_uAddFlags;
    added = Notify(NIM_MODIFY);
  }
  m_bIconHidden = m_bReAddPending = m_bReAddRefused = !added;
}

void CSystemTray::RetryFirstAdd() {
  if (m_bTrayUsable && m_bIconRemoved && m_bReAddPending) {
    // The record holds the latest icon and tooltip, so the icon comes up as it would be now.
    if (AddIcon()) m_bIconRemoved = m_bIconHidden = m_bReAddPending = FALSE;
  }
  if (!m_bIconRemoved || !m_bReAddPending || m_addRetriesLeft <= 0) ::KillTimer(m_hWnd, kAddRetryTimer);
}

LRESULT CSystemTray::OnTimer(WPARAM id, LPARAM) {
  if (id != kAddRetryTimer) return Default();
  --m_addRetriesLeft;
  RetryFirstAdd();
  return 0;
}

LRESULT CSystemTray::OnTaskbarRestart(WPARAM, LPARAM) {
  if (m_bIconRemoved && m_bReAddPending) {
    // The icon was never shown: this taskbar is the one its first add was waiting for.
    RetryFirstAdd();
    return 0;
  }
  if (m_bReAddRefused) m_bIconHidden = FALSE;  // hidden only because the last taskbar was not ready
  m_bReAddPending = TRUE;
  ReAddIcon();
  return 0;
}

LRESULT CSystemTray::OnSettingChange(WPARAM flags, LPARAM) {
  Default();
  if (flags == SPI_SETWORKAREA) {
    m_bReAddPending = !m_bIconHidden;
    ReAddIcon();
  }
  return 0;
}

BOOL CSystemTray::Uninstall() {
  m_bReAddPending = m_bReAddRefused = FALSE;
  if (m_hWnd) ::KillTimer(m_hWnd, kAddRetryTimer);
  if (!m_bTrayUsable || m_bIconRemoved) return TRUE;
  m_iconData.uFlags = 0;
  if (Notify(NIM_DELETE)) m_bIconHidden = m_bIconRemoved = TRUE;
  return m_bIconRemoved;
}

const fw::MessageMap* CSystemTray::GetMessageMap() const {
  static const fw::MessageMap map = fw::MapOf<CSystemTray>(fw::CWnd::GetMessageMap())
                                        .Message(WM_SETTINGCHANGE, &CSystemTray::OnSettingChange)
                                        .Message(WM_TIMER, &CSystemTray::OnTimer)
                                        .Registered(&WM_TASKBARCREATED, &CSystemTray::OnTaskbarRestart)
                                        .Build();
  return &map;
}
