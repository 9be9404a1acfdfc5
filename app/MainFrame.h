// The hidden main frame: owns the alarm state, the settings key and the tray icon, and is the one
// window that workers and dialogs post to, so that everything touching the player, the tray or
// the settings runs on the main thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "alarm/AlarmEntry.h"
#include "alarm/WeekSchedule.h"
#include "app/Clock.h"
#include "app/Messages.h"
#include "app/StatusText.h"
#include "app/Workers.h"
#include "framework/Framework.h"
#include "player/PlaylistIds.h"
#include "settings/RegKey.h"
#include "settings/Settings.h"
#include "ui/SystemTray.h"

class CConfigDlg;
class CSnoozeDlg;

class CMainFrame : public fw::CFrameWnd {
 public:
  // The clock and input source outlive the frame; production passes the system's.
  explicit CMainFrame(Clock& clock = SystemClockInstance(), InputSource& input = SystemInputInstance());
  ~CMainFrame() override;

  BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | fw::FWS_ADDTOTITLE, fw::CWnd* parent = nullptr,
                 void* context = nullptr) override;
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;

  // Tray icon, defaults, settings, the configuration dialog on a first run, the minute thread.
  void StartUp();

  void WriteDefaults();
  void ReadSettings();
  // "BeenRun": false until the configuration dialog has been confirmed once.
  bool BeenRun();
  void UpdateStatusText();
  void UpdateTrayIcon();
  // One minute check; posts WM_ALARM_DUE when an alarm or the snooze is due.
  void CheckDue();

  // Command and message handlers.
  void OnConfigure();
  void OnEnableAlarm();
  void OnCancelSnooze();
  void OnUpdateCancelSnooze(fw::CCmdUI* cmdUI);
  void OnShowSnoozeDialog();
  void OnTestLaunch();
  LRESULT RunAlarm(WPARAM = 0, LPARAM = 0);
  LRESULT OnUserActive(WPARAM = 0, LPARAM = 0);
  LRESULT OnUserIdle(WPARAM = 0, LPARAM = 0);

  static Clock& SystemClockInstance();
  static InputSource& SystemInputInstance();

  // State, as the rest of the program and the tests read it.
  CSystemTray m_tray;
  std::recursive_mutex m_trayLock;
  std::unique_ptr<CConfigDlg> m_pConfigDlg;
  RegKey m_settings;
  AlarmEntry m_snoozeAlarm{0, 0, 0, true};
  std::recursive_mutex m_snoozeLock;
  bool m_snoozing = false;
  PlaylistIds m_playlistIds;
  std::wstring m_playlistName;
  bool m_shuffle = false;
  bool m_increaseVolume = true;
  bool m_minimizeOnAlarm = true;
  bool m_enableSnooze = true;
  std::uint8_t m_snoozeMinutes = 7;
  std::atomic<std::int32_t> m_increaseSeconds{30};
  std::atomic<std::int32_t> m_rampState{0};
  bool m_pauseOnAccess = true;
  std::atomic<bool> m_wakeDialogOpen{false};
  std::atomic<bool> m_alarmEnabled{true};
  bool m_haveAlarms = false;
  bool m_haveEnabledAlarms = false;
  DWORD m_ownerThreadId = 0;
  WeekSchedule m_schedule;
  std::recursive_mutex m_scheduleLock;

  // Every setting as the frame read it last; the members above are the parts the alarm uses.
  Options m_options;

  // Ramp uses of the player session not yet returned by WM_RAMP_DONE.
  int m_rampSessionUses = 0;

 protected:
  const fw::MessageMap* GetMessageMap() const override;
  void OnClose() override;

 private:
  LRESULT OnTrayCallback(WPARAM wParam, LPARAM lParam);
  LRESULT OnSettingsChanged(WPARAM, LPARAM);
  LRESULT OnRampVolume(WPARAM volume, LPARAM);
  LRESULT OnRampDone(WPARAM, LPARAM);
  LRESULT OnDestroy(WPARAM, LPARAM);

  void MinuteThreadProc();
  void RampThreadProc();
  void InputWatchProc();
  void IdleWatchProc();
  AlarmStatus CurrentStatus();
  // Posts one of the frame's messages unless shutdown has begun.
  void PostToFrame(UINT message, WPARAM wParam = 0);
  void StopWorkers();
  // Writes "AlarmEnabled"; the system's message when that failed, else empty.
  std::wstring RememberAlarmEnabled();
  void ReturnRampSessionUses();

  fw::UniqueIcon m_startupIcon;  // the icon given to the tray at start-up; the tray keeps later ones
  Clock& m_clock;
  InputSource& m_input;
  StopSignal m_stop;
  WorkerThreads m_workers;
  std::atomic<HWND> m_postTarget{nullptr};
  bool m_configuring = false;  // the configuration dialog is being made (its "iTunes Error" box may be up)
};
