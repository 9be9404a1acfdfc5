// The hidden main frame: owns the alarm state, the settings key and the tray icon, and is the one
// window that workers and dialogs post to, so that everything touching the player, the tray or
// the settings runs on the main thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "alarm/AlarmClock.h"
#include "alarm/AlarmEntry.h"
#include "alarm/WeekSchedule.h"
#include "app/Clock.h"
#include "app/Messages.h"
#include "app/Power.h"
#include "app/Preflight.h"
#include "app/StatusText.h"
#include "app/Workers.h"
#include "framework/Framework.h"
#include "player/BuiltInAlarm.h"
#include "player/ITunesSession.h"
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
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Made by the New Frame command: an empty window with the frame menu, no alarm clock.
  void MarkAsExtraFrame() { m_extraFrame = true; }

  // Tray icon, defaults, settings and the minute thread; then OLE, the first check for problems
  // and, on a first run, the configuration dialog. False when OLE cannot be initialised.
  bool StartUp();
  // The wake timer and keeping awake go through this; called before StartUp. The power control
  // outlives the frame; production uses the system's.
  void SetPowerControl(PowerControl& power) { m_power = &power; }
  // A balloon over the tray icon, titled "Rousely".
  void ShowBalloon(const std::wstring& text);

  // The checks for problems before an alarm go through these; production asks the system.
  // Set them before StartUp.
  using PlayerRegisteredCheck = std::function<bool()>;
  using PlaylistCheck = std::function<PlaylistState(const PlaylistIds&, const std::wstring& name)>;
  using AudioOutputCheck = std::function<AudioOutput()>;
  void SetPlayerRegisteredCheck(PlayerRegisteredCheck check);
  void SetPlaylistCheck(PlaylistCheck check);
  void SetAudioOutputCheck(AudioOutputCheck check);
  // Looks for problems, shows them in the tray and gives each new one its balloon.
  void RunPreflight();

  void WriteDefaults();
  // Loads every setting, rebuilds the week schedule and shows the status; RunPreflight follows.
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

  // The built-in alarm's sound output; the frame's own wave-out one unless set before StartUp.
  // The sound outlives the frame.
  void SetAlarmSound(AlarmSound& sound) { m_sound = &sound; }

  // Ringings that may be up at once, one inside the other; a further one while they are adds nothing.
  static constexpr int kMostRingingsAtOnce = 3;

  static Clock& SystemClockInstance();
  static InputSource& SystemInputInstance();
  static PowerControl& SystemPowerInstance();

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
  // "FallbackSound": the built-in alarm when the player fails; off, the failure only gets a box.
  bool m_fallbackSound = true;
  bool m_restoreVolume = true;
  bool m_wakeComputer = true;
  std::vector<PreflightProblem> m_problems;  // found by the last check, most serious first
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
  // The player's volume before the ramp of this alarm changed it; put back at Stop. Kept over
  // a snooze, so the snoozed ringing's ramp does not take its place.
  std::optional<long> m_volumeBeforeAlarm;

  // The ringing's sound is the built-in alarm (also when no device could be opened for it): the
  // ramp, the pause and the answer act on it instead of the player.
  bool m_builtInAlarm = false;
  // The pause on computer access has paused the music (or the built-in alarm).
  bool m_pausedForAccess = false;
  // The last volume the ramp set; the built-in alarm starts there when it takes over mid-ramp.
  unsigned m_rampVolume = 0;
  // A close has stopped the player for a ringing: the other ringings it ends leave it alone.
  bool m_playerStoppedForClose = false;
  // The id the running activity or idle watch posts its message with.
  unsigned AccessWatchId() const { return m_accessWatchId; }

 protected:
  const fw::MessageMap* GetMessageMap() const override;
  void OnClose() override;

 private:
  LRESULT OnTrayCallback(WPARAM wParam, LPARAM lParam);
  LRESULT OnSettingsChanged(WPARAM, LPARAM);
  LRESULT OnRampVolume(WPARAM volume, LPARAM);
  LRESULT OnRampDone(WPARAM, LPARAM);
  LRESULT OnDestroy(WPARAM, LPARAM);
  LRESULT OnAlarmDue(WPARAM, LPARAM);
  LRESULT OnPowerBroadcast(WPARAM event, LPARAM);
  LRESULT OnTimeChange(WPARAM, LPARAM);
  LRESULT OnNextAlarmChanged(WPARAM, LPARAM);
  LRESULT OnAlarmMissed(WPARAM time, LPARAM);
  LRESULT OnPreflightDue(WPARAM, LPARAM);
  LRESULT OnWarmStart(WPARAM, LPARAM);
  LRESULT OnPlaybackCheck(WPARAM checkId, LPARAM);
  LRESULT OnPlaybackRecheck(WPARAM checkId, LPARAM);
  LRESULT OnEndSession(WPARAM ending, LPARAM);
  LRESULT OnLogOffPlayer(WPARAM, LPARAM);
  bool LetGoOfThePlayerAtLogOff();

  void MinuteThreadProc();
  void RampThreadProc();
  // The input and idle watches take turns; each runs only while it is the latest one started.
  void InputWatchProc(unsigned watchId);
  void IdleWatchProc(unsigned watchId);
  void StartInputWatch();
  void StartIdleWatch();
  AlarmStatus CurrentStatus();
  // What the tooltip is computed from; the caller holds the schedule lock.
  NextRingings NextRingingsAt(UtcMs now);
  void ArmWakeTimer(std::optional<UtcMs> at);
  // Posts one of the frame's messages unless shutdown has begun.
  void PostToFrame(UINT message, WPARAM wParam = 0);
  void StopWorkers();
  // True when this refresh message can be skipped: the same one waits in the queue, or the
  // frame is closing. Call inside a ModalLoopScope.
  bool CoalescedWithALaterOne(UINT message) const;
  // True for an activity or idle message of the watch that runs now, while no close is pending.
  bool FromTheCurrentWatch(WPARAM watchId) const;
  // Writes "AlarmEnabled"; the system's message when that failed, else empty.
  std::wstring RememberAlarmEnabled();
  void ReturnRampSessionUses();
  std::vector<std::wstring> ProblemTexts() const;
  void StartRampThread();
  // The player's part of answering a ringing: Snooze moves on a track, Stop puts back the volume
  // the ramp changed. Throws when the player cannot be reached.
  void AnswerOnPlayer(INT_PTR answer);
  void StartBuiltInAlarm(const std::wstring& reason);
  void StopBuiltInAlarm();
  void StartPlaybackCheck();
  void EndPlaybackCheck();
  void PlaybackCheckWait(unsigned checkId, std::chrono::milliseconds delay, UINT message);
  void RecheckLater(unsigned checkId);

  // The warm start: a minute before a ringing the player is started and the playlist looked up,
  // so that at the minute only the playing is left. Holds one use of the player session.
  struct WarmStart {
    explicit WarmStart(UtcMs ringsAt) : at(ringsAt) {}
    ~WarmStart() {
      playlist.reset();  // before the use that keeps the player's object alive
      if (holdsSession) ITunesSession::Instance().Release();
    }
    WarmStart(const WarmStart&) = delete;
    WarmStart& operator=(const WarmStart&) = delete;

    UtcMs at;  // the ringing it was made for
    bool holdsSession = false;
    std::optional<FoundPlaylist> playlist;  // none: looked for and not found
  };
  // The next ringing when it is at most the lead away; caller holds nothing.
  std::optional<UtcMs> RingingWithinLead(UtcMs now);
  // Makes the warm start for the next ringing when it is within the lead, and lets go of one
  // whose ringing is no longer the next (switched off, cancelled, moved, missed).
  void WarmUpIfDue();
  // The warm start for a ringing that has come (now at or after its instant), taken over.
  std::unique_ptr<WarmStart> TakeWarmStart();
  void ReleaseWarmStart() { m_warm.reset(); }
  static constexpr std::int64_t kWarmStartLead = kMsPerMinute;
  std::unique_ptr<WarmStart> m_warm;  // main thread
  // The ringing the minute check last asked a warm start for; under m_scheduleLock.
  std::optional<UtcMs> m_warmAskedFor;

  PlayerRegisteredCheck m_playerRegistered;
  PlaylistCheck m_playlistCheck;
  AudioOutputCheck m_audioOutput;
  fw::UniqueIcon m_startupIcon;  // the icon given to the tray at start-up; the tray keeps later ones
  Clock& m_clock;
  InputSource& m_input;
  PowerControl* m_power = &SystemPowerInstance();
  StopSignal m_stop;
  WakeSignal m_minuteWake;  // cuts the minute thread's wait short after a resume or a clock change
  // What is due and what rings next; under m_scheduleLock.
  AlarmClock m_alarmClock{m_clock.Zone()};
  // What the tooltip was last computed from (next alarm, next snooze, local day); under
  // m_scheduleLock. The minute check posts a refresh when it changes.
  struct StatusKey {
    std::optional<UtcMs> alarm, snooze;
    std::int64_t day = 0;
    bool operator==(const StatusKey&) const = default;
  };
  StatusKey m_statusKey;
  StatusKey StatusKeyOf(const NextRingings& next, UtcMs now) const;
  std::optional<std::optional<UtcMs>> m_armedWake;  // main thread; empty until first armed
  int m_keepAwakeDepth = 0;                         // ringing alarms, nested ones included
  WorkerThreads m_workers;
  std::atomic<HWND> m_postTarget{nullptr};
  BuiltInAlarm m_ownSound;
  AlarmSound* m_sound = &m_ownSound;
  // The running playback check; any other id (an answered or replaced ringing) makes its
  // worker and its messages do nothing.
  std::atomic<unsigned> m_playbackCheckId{0};
  std::atomic<unsigned> m_accessWatchId{0};  // the watch that may run; older ones end
  bool m_checkHoldsSession = false;  // the check keeps the player's object alive until it ends
  bool m_configuring = false;        // the configuration dialog is being made (its "iTunes Error" box may be up)
  bool m_sessionEnded = false;       // the user is logging off: the process may be ended at any instant
  bool m_logOffAnswerOwed = false;   // the log-off's Stop for the player is still to be made
  bool m_extraFrame = false;         // made by the New Frame command
  // Ringings that reached the player and have not answered it yet; a log-off answers for them.
  int m_ringingsOnPlayer = 0;
  bool m_showingSnoozeDialog = false;  // the hidden command's dialog is up; another would nest in it
};
