// The main frame: construction, start-up, shutdown, the message table and the plain commands.
#include "app/MainFrame.h"

#include <algorithm>
#include <iterator>

#include "alarm/DayNames.h"
#include "app/App.h"
#include "app/PreflightChecks.h"
#include "app/StartupMarks.h"
#include "base/wruntime_error.h"
#include "res/resource.h"
#include "settings/Settings.h"
#include "ui/ConfigDlg.h"
#include "ui/Dpi.h"
#include "ui/SnoozeDlg.h"

namespace {

// No maximise box, and never visible.
constexpr DWORD kFrameStyle = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | fw::FWS_ADDTOTITLE;
constexpr UINT kBalloonClick = NIN_BALLOONUSERCLICK;

}  // namespace

Clock& CMainFrame::SystemClockInstance() {
  static SystemClock clock;
  return clock;
}

InputSource& CMainFrame::SystemInputInstance() {
  static SystemInput input;
  return input;
}

PowerControl& CMainFrame::SystemPowerInstance() {
  static SystemPower power;
  return power;
}

CMainFrame::CMainFrame(Clock& clock, InputSource& input)
    : m_settings(OpenSettingsKey()),
      m_ownerThreadId(::GetCurrentThreadId()),
      m_playerRegistered(PlayerServerRegistered),
      m_playlistCheck(PlaylistInRunningPlayer),
      m_musicSourceCheck(MusicSourceListing),
      m_decoderCheck(MusicDecoderAvailable),
      m_audioOutput(DefaultAudioOutput),
      m_clock(clock),
      m_input(input) {
  m_ringer.SetPower(*m_power);
  m_ringer.SetPlayerBackends(ProductionPlayerBackends());
}

CMainFrame::~CMainFrame() {
  StopTimers();
  CloseWakeUp();
  m_ringer.LetGoOfPlayer();
  m_pConfigDlg.reset();
  m_watch.Schedule().Clear();
  DayNames::Destroy();
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!fw::CFrameWnd::PreCreateWindow(cs)) return FALSE;
  cs.style = kFrameStyle;
  return TRUE;
}

BOOL CMainFrame::LoadFrame(UINT resourceId, DWORD style, fw::CWnd* parent, void* context) {
  if (!fw::CFrameWnd::LoadFrame(resourceId, style, parent, context)) return FALSE;
  m_timers.Attach(m_hWnd);
  fw::CWinApp* app = fw::GetApp();
  if (app && !app->m_pMainWnd) app->m_pMainWnd = this;
  return TRUE;
}

bool CMainFrame::StartUp() {
  fw::ModalLoopScope busy;  // the first run's configuration dialog may show a message box
  // The icon first: it is all the user waits for at start.
  m_startupIcon = LoadShellIcon(IDI_GREEN, IconMetric::kSmall);  // the notification area's own size
  m_tray.Install(this, WM_TRAY_CALLBACK, L"Rousely", m_startupIcon.get(), IDI_TRAY_ICON_ID, FALSE, nullptr, nullptr, 0,
                 10);
  MarkStartup(StartupMark::kIconAdded);
  try {
    WriteDefaults();
  } catch (const wruntime_error&) {
    // A profile whose keys cannot be made still gets an alarm clock: the load falls back to the
    // defaults for whatever it cannot read.
  }
  ReadSettings();
  // OLE comes after the icon, with the first thing that needs it: the check for problems asks
  // the sound output through COM, and the first run's dialog lists the player's playlists.
  if (auto* app = dynamic_cast<CChimewakeApp*>(fw::GetApp()); app && !app->EnsureOle()) return false;
  RunPreflight();
  LoadPause();
  RestoreKeptState();
  TellUnansweredFromLastRun();
  TellWhereTheIconIs();
  if (!BeenRun()) OnConfigure();
  // The first minute check comes from the loop, as every later one does.
  m_timers.SetAfter(kPreflightTimer, kPreflightEveryMs);
  m_timers.SetAt(kMinuteCheckTimer, m_clock.UtcNow());
  ::PostMessageW(m_hWnd, WM_TIMER, TimerService::kClockMoved, 0);
  return true;
}

void CMainFrame::PostToFrame(UINT message, WPARAM wParam) {
  if (!m_stopped && m_hWnd) ::PostMessageW(m_hWnd, message, wParam, 0);
}

void CMainFrame::StopTimers() {
  m_stopped = true;
  m_timers.Detach();
}

void CMainFrame::OnClose() {
  if (fw::OpenModalLoops() > 0) {
    // Handlers further down the stack still run a box or a dialog and use their objects when it
    // returns: every loop ends now as cancelled (a wake-up dialog as Stop), and the close comes
    // back as soon as the last of them has returned.
    fw::CloseAfterModalLoops(m_hWnd);
    return;
  }
  fw::CWinApp* app = fw::GetApp();
  if (app && app->m_pMainWnd == this) {
    if (auto* rousely = dynamic_cast<CChimewakeApp*>(app)) {
      for (HWND frame : rousely->m_frameWindows)
        if (::IsWindow(frame)) ::SendMessageW(frame, WM_CLOSE, 0, 0);
    }
  }
  fw::CFrameWnd::OnClose();
}

LRESULT CMainFrame::OnDestroy(WPARAM, LPARAM) {
  // Nothing fires into a frame that is going away.
  StopTimers();
  // The ringing ends as at Stop; the player gets a moment for its last calls and is let go.
  EndPlayer(kPlayerCloseLimit);
  CloseWakeUp();
  return Default();
}

LRESULT CMainFrame::OnTrayCallback(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(lParam) == kBalloonClick) return 1;
  return m_tray.HandleIconMessage(wParam, lParam);
}

bool CMainFrame::CoalescedWithALaterOne(UINT message) const {
  // A burst of one refresh (a sender gone wrong, a queue that backed up) needs only its last:
  // doing the work for each would keep the frame busy long after, Exit waiting behind them.
  return fw::SameMessageQueued(m_hWnd, message) || fw::ClosePending();
}

LRESULT CMainFrame::OnSettingsChanged(WPARAM, LPARAM) {
  fw::ModalLoopScope busy;
  if (CoalescedWithALaterOne(WM_SETTINGS_CHANGED)) return 1;
  // The playlist or the alarms may have changed: a warm start is made afresh, if still due.
  if (m_warmFor) {
    m_warmFor.reset();
    Carry(m_ringer.State().WarmDropped());
  }
  ReadSettings();
  RunPreflight();
  WarmUpIfDue();
  return 1;
}

void CMainFrame::OnConfigure() {
  // Making the dialog runs no loop of its own; the guard only keeps a re-entered Configure from
  // making a second one.
  if (m_configuring || fw::ClosePending()) return;
  if (m_pConfigDlg && m_pConfigDlg->IsWindowVisible()) {
    // Already open: the user's edits stay as they are; the dialog (or the box it shows) comes up.
    if (::IsIconic(m_pConfigDlg->m_hWnd)) m_pConfigDlg->ShowWindow(SW_RESTORE);
    ::SetForegroundWindow(::GetLastActivePopup(m_pConfigDlg->m_hWnd));
    return;
  }
  if (!m_pConfigDlg) {
    // The playlists are only asked for here: the dialog shows at once and fills them (or shows
    // the "iTunes Error" box) when its player thread answers.
    m_configuring = true;
    std::unique_ptr<CConfigDlg> dialog;
    try {
      dialog = std::make_unique<CConfigDlg>(m_settings, this);
    } catch (...) {
      m_configuring = false;  // a later Configure may try again
      throw;
    }
    m_configuring = false;
    m_pConfigDlg = std::move(dialog);
  }
  m_pConfigDlg->LoadSettings();
  m_pConfigDlg->ShowWindow(SW_SHOW);
}

void CMainFrame::OnShowSnoozeDialog() {
  if (m_showingSnoozeDialog) return;
  m_showingSnoozeDialog = true;
  CSnoozeDlg dialog(this, true);
  dialog.DoModal();
  m_showingSnoozeDialog = false;
}

void CMainFrame::OnTestLaunch() { OnAlarmDue(0, 0); }

std::wstring CMainFrame::RememberAlarmEnabled() {
  try {
    WriteAlarmEnabled(m_settings, m_options.alarmEnabled);
  } catch (const wruntime_error& error) {
    return error.wwhat();
  }
  return {};
}

void CMainFrame::OnEnableAlarm() {
  std::wstring failure;
  {
    if (m_tray.IsItemChecked(ID_ENABLE_ALARM, 0) == MF_CHECKED) {
      bool snoozing = m_watch.Snoozing();
      if (snoozing && fw::ShowMessageBox(m_hWnd, L"Alarm is currently snoozing.  Are you sure you want to disable?",
                                         L"Confirm", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
      m_options.alarmEnabled = false;
      // A snooze stays pending but silent; the player it kept is let go, its volume put back.
      // Asked again: the box's loop may have rung or ended the snooze meanwhile.
      snoozing = m_watch.Snoozing();
      if (snoozing) Carry(m_ringer.State().SwitchedOff());
      failure = RememberAlarmEnabled();
      ::CheckMenuItem(m_tray.m_menu.GetSafeHmenu(), ID_ENABLE_ALARM, MF_BYCOMMAND | MF_UNCHECKED);
      m_trayStatus.ShowIcon(kRedIcon);
    } else {
      m_options.alarmEnabled = true;
      failure = RememberAlarmEnabled();
      ::CheckMenuItem(m_tray.m_menu.GetSafeHmenu(), ID_ENABLE_ALARM, MF_BYCOMMAND | MF_CHECKED);
      UpdateTrayIcon();
    }
  }
  UpdateStatusText();
  WarmUpIfDue();
  // The switch holds for this run either way; the user learns that a restart will not keep it.
  if (!failure.empty()) fw::ShowMessageBox(m_hWnd, failure, nullptr, MB_OK | MB_ICONWARNING);
}

const fw::MessageMap* CMainFrame::GetMessageMap() const {
  static const fw::MessageMap map = fw::MapOf<CMainFrame>(fw::CFrameWnd::GetMessageMap())
                                        .Message(WM_TRAY_CALLBACK, &CMainFrame::OnTrayCallback)
                                        .Message(WM_SETTINGS_CHANGED, &CMainFrame::OnSettingsChanged)
                                        .Message(WM_ALARM_DUE, &CMainFrame::OnAlarmDue)
                                        .Message(WM_RAMP_VOLUME, &CMainFrame::OnRampTick)
                                        .Message(WM_USER_ACTIVE, &CMainFrame::OnUserActive)
                                        .Message(WM_INPUT, &CMainFrame::OnInput)
                                        .Message(WM_PREFLIGHT_DUE, &CMainFrame::OnPreflightDue)
                                        .Message(WM_DESTROY, &CMainFrame::OnDestroy)
                                        .Message(WM_POWERBROADCAST, &CMainFrame::OnPowerBroadcast)
                                        .Message(WM_TIMECHANGE, &CMainFrame::OnTimeChange)
                                        .Message(WM_NEXT_ALARM_CHANGED, &CMainFrame::OnNextAlarmChanged)
                                        .Message(WM_ALARM_MISSED, &CMainFrame::OnAlarmMissed)
                                        .Message(WM_TIMER, &CMainFrame::OnTimer)
                                        .Message(WM_PLAYER_RESULT, &CMainFrame::OnPlayerResult)
                                        .Message(WM_RINGING_TIMER, &CMainFrame::OnRingingTimer)
                                        .Message(WM_WAKE_ANSWER, &CMainFrame::OnWakeAnswer)
                                        .Message(WM_ENDSESSION, &CMainFrame::OnEndSession)
                                        .Command(ID_CONFIGURE, &CMainFrame::OnConfigure)
                                        .Command(ID_SHOW_SNOOZE, &CMainFrame::OnShowSnoozeDialog)
                                        .Command(ID_TEST_LAUNCH, &CMainFrame::OnTestLaunch)
                                        .Command(ID_ENABLE_ALARM, &CMainFrame::OnEnableAlarm)
                                        .Command(ID_CANCEL_SNOOZE, &CMainFrame::OnCancelSnooze)
                                        .UpdateCommand(ID_CANCEL_SNOOZE, &CMainFrame::OnUpdateCancelSnooze)
                                        .Command(ID_SKIP_NEXT_ALARM, &CMainFrame::OnSkipNextAlarm)
                                        .UpdateCommand(ID_SKIP_NEXT_ALARM, &CMainFrame::OnUpdateSkipNextAlarm)
                                        .Command(ID_PAUSE_ALARMS, &CMainFrame::OnPauseAlarms)
                                        .Command(ID_RESUME_ALARMS, &CMainFrame::OnResumeAlarms)
                                        .UpdateCommand(ID_RESUME_ALARMS, &CMainFrame::OnUpdateResumeAlarms)
                                        .Build();
  return &map;
}
