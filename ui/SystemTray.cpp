#include "ui/SystemTray.h"

#include "framework/ModalLoops.h"

#include <cwchar>
#include <iterator>

const UINT WM_TASKBARCREATED = ::RegisterWindowMessageW(L"TaskbarCreated");

UINT CSystemTray::s_nMaxTipLength = 64;

namespace {

CSystemTray::ShellNotifyFn& ShellNotify() {
  static CSystemTray::ShellNotifyFn fn;
  return fn;
}

// The record as far as the balloon fields: the shell then takes tips of 128 characters and
// balloons, and nothing newer is asked of it.
constexpr DWORD kIconDataSize = NOTIFYICONDATAW_V2_SIZE;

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
  m_iconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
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
  const BOOL added = Notify(NIM_ADD);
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

BOOL CSystemTray::ChangeIcon(UINT resourceId) {
  // The small-icon size of the current scaling (16 at 100 %), so the tray stays sharp above it.
  fw::UniqueIcon icon(static_cast<HICON>(::LoadImageW(fw::ResourceInstance(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                                      ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                                      LR_DEFAULTCOLOR)));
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
  m_iconData.uFlags = NIF_TIP;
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
  if (wParam != m_iconData.uID) return 0;
  fw::CWnd* target = m_pTargetWnd;
  if (!target && fw::GetApp()) target = fw::GetApp()->m_pMainWnd;
  if (!target || !target->GetSafeHwnd()) return 0;

  switch (LOWORD(lParam)) {
    case WM_RBUTTONUP: {
      HMENU popup = m_menu.GetSubMenu(0);
      if (!popup) return 0;
      ::SetMenuDefaultItem(popup, m_nDefaultItem, m_bDefaultByPosition);
      PrepareMenu(popup);
      POINT cursor{};
      ::GetCursorPos(&cursor);
      // Our window must be foreground before TrackPopupMenu or the menu will not disappear
      // when the user clicks away.
      target->SetForegroundWindow();
      // The menu runs a loop of its own: a close request ends it like a box, and waits for it.
      fw::ModalLoopScope menuLoop([] { ::EndMenu(); });
      if (fw::ClosePending()) return 0;
      ::TrackPopupMenu(popup, TPM_LEFTBUTTON, cursor.x, cursor.y, 0, target->GetSafeHwnd(), nullptr);
      // Makes the menu close properly when the next click lands elsewhere.
      target->PostMessage(WM_NULL, 0, 0);
      break;
    }
    case WM_LBUTTONDBLCLK: {
      target->SetForegroundWindow();
      UINT command = m_nDefaultItem;
      if (m_bDefaultByPosition) {
        fw::CMenu fresh;
        if (!fresh.LoadMenu(m_iconData.uID)) return 0;
        HMENU popup = fresh.GetSubMenu(0);
        if (!popup) return 0;
        command = ::GetMenuItemID(popup, static_cast<int>(m_nDefaultItem));
      }
      target->PostMessage(WM_COMMAND, command, 0);
      break;
    }
    default:
      break;
  }
  return 1;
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
  // A work-area change leaves the icon where it was, and the shell refuses to add it twice; it
  // is still shown, so bring it up to date instead of giving up on it.
  if (!added) added = Notify(NIM_MODIFY);
  m_bIconHidden = m_bReAddPending = m_bReAddRefused = !added;
}

void CSystemTray::RetryFirstAdd() {
  if (m_bTrayUsable && m_bIconRemoved && m_bReAddPending) {
    m_iconData.uFlags = m_uAddFlags;
    // The record holds the latest icon and tooltip, so the icon comes up as it would be now.
    if (Notify(NIM_ADD)) m_bIconRemoved = m_bIconHidden = m_bReAddPending = FALSE;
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
