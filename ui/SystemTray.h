// The notification-area icon: its shell record, tooltip, pop-up menu, balloons and re-adding
// after the taskbar comes back.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>

#include "framework/Framework.h"

// "TaskbarCreated", registered while the program's static data is set up.
extern const UINT WM_TASKBARCREATED;

class CSystemTray : public fw::CWnd {
 public:
  // Every call to the shell goes through here; tests wrap it to watch the calls.
  using ShellNotifyFn = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;
  static ShellNotifyFn SetShellNotify(ShellNotifyFn fn);

  // The icon's identity for the shell, fixed for the product: Windows keeps the user's choice
  // to show it on the taskbar or in the overflow under it.
  static const GUID kIconGuid;
  // Balloons for information carry the program's own icon; warnings the shell's.
  static constexpr DWORD kInformationBalloon = NIIF_USER | NIIF_LARGE_ICON;
  static constexpr DWORD kWarningBalloon = NIIF_WARNING;

  CSystemTray();
  ~CSystemTray() override;

  BOOL Install(fw::CWnd* owner, UINT callbackMessage, const wchar_t* tip, HICON icon, UINT iconId, BOOL hidden,
               const wchar_t* balloonText, const wchar_t* balloonTitle, DWORD balloonIconFlags, UINT balloonSeconds);
  BOOL ChangeIcon(UINT resourceId);
  BOOL ChangeTip(const wchar_t* text);
  // A balloon over the icon; later changes of the record do not show it again.
  BOOL ShowBalloon(const wchar_t* text, const wchar_t* title, DWORD iconFlags = kInformationBalloon,
                   UINT timeoutSeconds = 10);
  UINT IsItemChecked(UINT id, UINT flags);
  // The shell's callback. With version 4 the event is LOWORD(lParam), the icon id HIWORD(lParam)
  // and wParam the point the event belongs to; before it wParam is the id and lParam the event.
  virtual LRESULT HandleIconMessage(WPARAM wParam, LPARAM lParam);
  virtual void PrepareMenu(HMENU popup);
  BOOL Uninstall();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  static UINT s_nMaxTipLength;

  NOTIFYICONDATAW m_iconData{};
  BOOL m_bTrayUsable = FALSE;
  BOOL m_bIconHidden = TRUE;
  BOOL m_bIconRemoved = TRUE;
  BOOL m_bReAddPending = FALSE;
  // The shell refused the last re-add (no taskbar yet): the next taskbar still gets the icon.
  BOOL m_bReAddRefused = FALSE;
  BOOL m_bShell5 = FALSE;
  // The shell knows the icon by kIconGuid; false after the shell refused it (a moved copy), when
  // the window and id are the identity instead.
  bool m_bGuidIdentity = true;
  // The shell took NOTIFYICON_VERSION_4 for the icon, so its callbacks have that layout.
  bool m_bVersion4 = false;
  fw::CWnd* m_pTargetWnd = nullptr;
  fw::CMenu m_menu;
  UINT m_nDefaultItem = 0;
  BOOL m_bDefaultByPosition = TRUE;
  UINT m_uAddFlags = 0;

  // A refused first add is tried again every 10 seconds over the first minute.
  static constexpr UINT_PTR kAddRetryTimer = 1;
  static constexpr UINT kAddRetryMilliseconds = 10000;
  static constexpr int kAddRetries = 6;
  int m_addRetriesLeft = 0;

 protected:
  const fw::MessageMap* GetMessageMap() const override;

 private:
  LRESULT OnTaskbarRestart(WPARAM, LPARAM);
  LRESULT OnTimer(WPARAM id, LPARAM);
  void RetryFirstAdd();
  LRESULT OnSettingChange(WPARAM flags, LPARAM section);
  void ReAddIcon();
  // The first add: by GUID, else by window and id. Sets the version after a successful add.
  BOOL AddIcon();
  void SetVersion();
  void ShowMenu(fw::CWnd* target, POINT at);
  void PostDefaultCommand(fw::CWnd* target);
  // Sends the record with the identity in force.
  BOOL Notify(DWORD message);

  fw::UniqueIcon m_loadedIcon;   // the icon ChangeIcon put in the record; the caller owns Install's
  fw::UniqueIcon m_balloonIcon;  // the last balloon's own icon
};
