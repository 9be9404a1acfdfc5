// The notification-area icon: its shell record, tooltip, pop-up menu and re-adding after the
// taskbar comes back.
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

  CSystemTray();
  ~CSystemTray() override;

  BOOL Install(fw::CWnd* owner, UINT callbackMessage, const wchar_t* tip, HICON icon, UINT iconId, BOOL hidden,
               const wchar_t* balloonText, const wchar_t* balloonTitle, DWORD balloonIconFlags, UINT balloonSeconds);
  BOOL ChangeIcon(UINT resourceId);
  BOOL ChangeTip(const wchar_t* text);
  // A balloon over the icon; later changes of the record do not show it again.
  BOOL ShowBalloon(const wchar_t* text, const wchar_t* title, DWORD iconFlags = NIIF_WARNING, UINT timeoutSeconds = 10);
  UINT IsItemChecked(UINT id, UINT flags);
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
  BOOL Notify(DWORD message);

  fw::UniqueIcon m_loadedIcon;  // the icon ChangeIcon put in the record; the caller owns Install's
};
