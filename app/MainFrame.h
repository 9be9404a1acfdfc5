// The hidden main frame: owns the alarm state, the settings key and the tray icon, and is the one
// window that the player's thread and the dialogs post to, so that everything touching the
// player, the tray or the settings runs on the main thread. Its one window timer serves every
// deadline of the program.
#pragma once

#include <windows.h>

#include <deque>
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
#include "app/AlarmWatch.h"
#include "app/Clock.h"
#include "app/Messages.h"
#include "app/Power.h"
#include "app/Preflight.h"
#include "app/StatusText.h"
#include "app/FrameTimers.h"
#include "app/Ringer.h"
#include "app/TimerService.h"
#include "app/TrayStatus.h"
#include "alarm/Ringing.h"
#include "player/PlayerThread.h"
#include "player/PlayerRequests.h"
#include "framework/Framework.h"
#include "player/BuiltInAlarm.h"
#include "player/ITunesSession.h"
#include "player/PlaylistIds.h"
#include "settings/RegKey.h"
#include "settings/KeptStateStore.h"
#include "settings/Settings.h"
#include "ui/SystemTray.h"

class CConfigDlg;
class CSnoozeDlg;

class CMainFrame : public fw::CFrameWnd, private RingerHost {
 public:
  // The clock and input source outlive the frame; production passes the system's.
  explicit CMainFrame(Clock& clock = SystemClockInstance(), InputSource& input = SystemInputInstance());
  ~CMainFrame() override;

  BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | fw::FWS_ADDTOTITLE, fw::CWnd* parent = nullptr,
                 void* context = nullptr) override;
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;

  // Tray icon, defaults and settings; then OLE, the first check for problems, the kept state,
  // the configuration dialog on a first run and the first minute check. False when OLE cannot be
  // initialised.
  bool StartUp();
  // The wake timer and keeping awake go through this; called before StartUp. The power control
  // outlives the frame; production uses the system's.
  void SetPowerControl(PowerControl& power) {
    m_power = &power;
    m_ringer.SetPower(power);
  }
  // A balloon over the tray icon, titled "Rousely": information carries the program's own icon,
  // a problem found before an alarm the warning sign.
  enum class BalloonIcon { kProgram, kWarning };
  void ShowBalloon(const std::wstring& text, BalloonIcon icon = BalloonIcon::kProgram);
  // Once per profile, at a start: where the icon is and how to keep it in view.
  void TellWhereTheIconIs();

  // The checks for problems before an alarm go through these; production asks the system.
  // Set them before StartUp.
  using PlayerRegisteredCheck = std::function<bool()>;
  using PlaylistCheck = std::function<PlaylistState(const PlaylistIds&, const std::wstring& name)>;
  using AudioOutputCheck = std::function<AudioOutput()>;
  // A music source of the user's own: whether it lists anything to play (a bounded walk, no
  // decoding); and whether Media Foundation is there to decode it.
  using MusicSourceCheck = std::function<MusicListing(const MusicSourceSpec&)>;
  using DecoderCheck = std::function<bool()>;
  void SetMusicSourceChecks(MusicSourceCheck source, DecoderCheck decoder);
  void SetPlayerRegisteredCheck(PlayerRegisteredCheck check);
  void SetPlaylistCheck(PlaylistCheck check);
  void SetAudioOutputCheck(AudioOutputCheck check);
  using WakeCheck = std::function<WakeAnswers()>;
  void SetWakeCheck(WakeCheck check) { m_wakeCheck = std::move(check); }
  // Reads the report of a WM_INPUT (its lParam); false when it cannot be read. Production asks
  // the system; tests hand in the reports a pointer or a keyboard would bring.
  using RawInputReader = std::function<bool(LPARAM input, RAWINPUT& report)>;
  void SetRawInputReader(RawInputReader reader) { m_readRawInput = std::move(reader); }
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
  // A dated alarm that rang or was missed switches itself off, on disk too. The switched-off
  // records, for the ringing to find its playlist by.
  std::vector<AlarmEntry> SwitchOffDoneDates(const DueCheck& due);
  // A ringing nobody answered has ended: its balloon, kept until a start has shown it again.
  void TellUnanswered(int minutes) override;
  // At start-up: the balloon of a ringing that ended unanswered in the last run, once.
  void TellUnansweredFromLastRun();
  // At start-up: the holiday pause the last run kept, if it still holds.
  void LoadPause();
  bool m_pauseAsking = false;  // the pause's date is being asked for

  // Command and message handlers.
  void OnConfigure();
  void OnEnableAlarm();
  void OnCancelSnooze();
  void OnUpdateCancelSnooze(fw::CCmdUI* cmdUI);
  // Skips the next alarm, or takes the skip back while one is set.
  void OnSkipNextAlarm();
  void OnUpdateSkipNextAlarm(fw::CCmdUI* cmdUI);
  // Pause Alarms Until: asks for the date, then no alarm rings until that date's first one.
  void OnPauseAlarms();
  void OnResumeAlarms();
  void OnUpdateResumeAlarms(fw::CCmdUI* cmdUI);
  // The pause as the clock and the registry keep it; none ends it.
  void SetPause(std::optional<std::int64_t> day);
  void ForgetStoredPause();
  std::optional<std::int64_t> PausedUntil();
  void OnShowSnoozeDialog();
  void OnTestLaunch();
  // An alarm or the snooze is due (also Test Launch): the ringing starts, or joins the one up.
  LRESULT RunAlarm(WPARAM = 0, LPARAM = 0);

  // The built-in alarm's sound output; the frame's own wave-out one unless set before StartUp.
  // The sound outlives the frame.
  void SetAlarmSound(AlarmSound& sound) { m_ringer.SetSound(sound); }
  // How long the player may take before it counts as failed; before the first ringing.
  void SetPlayerDeadlines(PlayerDeadlines deadlines) { m_ringer.SetPlayerDeadlines(deadlines); }

  static Clock& SystemClockInstance();
  static InputSource& SystemInputInstance();
  static PowerControl& SystemPowerInstance();

  // What the ringing is doing, for the tray and the tests.
  Ringing::Phase RingingPhase() const { return m_ringer.State().CurrentPhase(); }
  Ringing::Sound RingingSound() const { return m_ringer.State().CurrentSound(); }
  bool PausedForAccess() const { return m_ringer.State().Paused(); }
  // The ringing's state machine, read only (what the player told it, the ramp).
  const Ringing& RingingState() const { return m_ringer.State(); }
  // The WAKE UP window while a ringing is up, else null.
  HWND WakeUpWindow() const;
  // The player has answered every request and the frame has acted on every answer.
  bool PlayerSettled();

  // What the frame holds, as the tests and the rest of the program read it.
  const CSystemTray& Tray() const { return m_tray; }
  // Every setting as the frame read it last.
  const Options& CurrentOptions() const { return m_options; }
  bool AlarmEnabled() const { return m_options.alarmEnabled; }
  bool Snoozing();
  // The instant the pending snooze rings at, if one is pending.
  std::optional<UtcMs> SnoozeUntil();
  const std::vector<PreflightProblem>& Problems() const { return m_trayStatus.Problems(); }

  // The frame's deadlines (FrameTimers.h), all served by its one window timer.

  const TimerService& Timers() const { return m_timers; }

 protected:
  const fw::MessageMap* GetMessageMap() const override;
  void OnClose() override;

 private:
  // The frame's state; main thread only, but for the player's answers (m_results).
  CSystemTray m_tray;
  // The tray's own window, as the tray status shows through it.
  class ShellTrayIcon final : public TrayIcon {
   public:
    explicit ShellTrayIcon(CSystemTray& tray) : m_tray(tray) {}
    void SetTip(const std::wstring& text) override;
    void SetIcon(unsigned resourceId) override;
    bool ShowBalloon(const std::wstring& text, Balloon kind) override;

   private:
    CSystemTray& m_tray;
  };
  ShellTrayIcon m_trayIcon{m_tray};
  TrayStatus m_trayStatus{m_trayIcon};  // the tooltip, the icon, the balloons and the problems found
  std::unique_ptr<CConfigDlg> m_pConfigDlg;
  RegKey m_settings;
  KeptStateStore m_kept{m_settings};  // what a restart must not forget
  bool m_haveAlarms = false;
  bool m_haveEnabledAlarms = false;
  DWORD m_ownerThreadId = 0;

  Options m_options;  // every setting as the frame read it last
  std::wstring m_ringingAlarmTime;  // "7:00": the alarm the ringing that rings is for

  LRESULT OnTrayCallback(WPARAM wParam, LPARAM lParam);
  LRESULT OnSettingsChanged(WPARAM, LPARAM);
  LRESULT OnDestroy(WPARAM, LPARAM);
  LRESULT OnAlarmDue(WPARAM, LPARAM);
  LRESULT OnPowerBroadcast(WPARAM event, LPARAM);
  LRESULT OnTimeChange(WPARAM, LPARAM);
  LRESULT OnNextAlarmChanged(WPARAM, LPARAM);
  LRESULT OnAlarmMissed(WPARAM, LPARAM);
  LRESULT OnPreflightDue(WPARAM, LPARAM);
  LRESULT OnEndSession(WPARAM ending, LPARAM);
  // The window timer: fires every deadline that is due.
  LRESULT OnTimer(WPARAM id, LPARAM);
  // The ringing's events.
  LRESULT OnPlayerResult(WPARAM, LPARAM);
  LRESULT OnRingingTimer(WPARAM timerAndToken, LPARAM);
  LRESULT OnRampTick(WPARAM token, LPARAM);
  LRESULT OnWakeAnswer(WPARAM answer, LPARAM);
  LRESULT OnInput(WPARAM, LPARAM);
  LRESULT OnUserActive(WPARAM watchId, LPARAM);

  // Takes what is due and carries it out; true when the due check ran. fired: the window timer
  // brought this, rather than a resume, a clock change or a clock moved by hand.
  bool ServeTimers(bool fired = false);
  // The next minute check at the first millisecond of the minute after now.
  void ArmMinuteCheck(UtcMs now);
  AlarmStatus CurrentStatus();
  void ArmWakeTimer(std::optional<UtcMs> at);
  // Posts one of the frame's messages unless shutdown has begun.
  void PostToFrame(UINT message, WPARAM wParam = 0);
  // No deadline fires from here on, and nothing more is posted.
  void StopTimers();
  // True when this refresh message can be skipped: the same one waits in the queue, or the
  // frame is closing. Call inside a ModalLoopScope.
  bool CoalescedWithALaterOne(UINT message) const;
  // Writes "AlarmEnabled"; the system's message when that failed, else empty.
  std::wstring RememberAlarmEnabled();

  // The ringing: the frame routes its events to m_ringer, which decides and carries them out.
  RingingOptions CurrentRingingOptions(std::vector<PlaylistChoice> playlists) const;
  // What a ringing of these due alarms plays: the earliest record's own playlist, then the one
  // below. None due while snoozed: the snoozed ringing's, as it began.
  std::vector<PlaylistChoice> PlaylistsOfRinging(const std::vector<AlarmEntry>& due) const;
  // The enabled records that ring at the next alarm's instant, when that is `at`.
  std::vector<AlarmEntry> AlarmsRingingAt(UtcMs at, UtcMs now);
  void Carry(const RingingActions& actions) { m_ringer.Carry(actions); }
  // Takes up what the last run kept (a snooze, what rang, a volume to put back, a skip).
  void RestoreKeptState();
  // Writes what a restart must not forget, where it changed.
  void KeepState() override;
  void SetSnooze(std::optional<UtcMs> until) override;
  // Ends the ringing at Stop: the player stays up for another ringing within the warm-start lead,
  // and is made ready for it at once.
  void StopRinging();
  // Ends the snooze without its ringing (the caller has taken the snooze away): the player stays
  // up for another ringing within the lead; WarmUpIfDue, outside a minute check that rings, makes
  // it ready.
  void EndSnooze();
  void ShowWakeUp(bool snoozeEnabled) override;
  void CloseWakeUp() override;
  // What else the ringer asks of the frame.
  void SetDeadline(TimerService::Id id, std::uint64_t awakeAt) override { m_timers.SetAtAwake(id, awakeAt); }
  void CancelDeadline(TimerService::Id id) override { m_timers.Cancel(id); }
  bool WatchRawInput(bool on) override;
  void PlayerAnswered() override;
  void ShowSnooze() override;
  void SnoozeMoved() override { WarmUpIfDue(); }
  void Balloon(const std::wstring& text) override { ShowBalloon(text); }
  void ShowError(const std::wstring& text) override;
  static PlayerBackendFactory ProductionPlayerBackends();
  // Ends the ringing, lets the player do its last calls for at most the limit, and lets go of it.
  void EndPlayer(std::chrono::milliseconds limit);
  // Exit lets the player finish its last calls (Stop, the volume put back) for this long at most:
  // long enough for a start of the player under way to finish and be let go, short enough that
  // a player stuck in a call holds the program's end well under two seconds.
  static constexpr std::chrono::milliseconds kPlayerCloseLimit{1500};

  // The next ringing when it is at most the lead away.
  std::optional<UtcMs> RingingWithinLead(UtcMs now);
  // Makes the player ready for the next ringing when it is within the lead, and lets go of a
  // warm start whose ringing is no longer the next (switched off, cancelled, moved, missed).
  // Otherwise the warm start's deadline is set for the lead before the next ringing.
  void WarmUpIfDue();
  void ArmWarmStart(UtcMs now);
  static constexpr std::int64_t kWarmStartLead = kMsPerMinute;
  static constexpr std::int64_t kPreflightEveryMs = 60 * 60 * 1000;  // between checks for problems

  PlayerRegisteredCheck m_playerRegistered;
  PlaylistCheck m_playlistCheck;
  AudioOutputCheck m_audioOutput;
  MusicSourceCheck m_musicSourceCheck;
  DecoderCheck m_decoderCheck;
  WakeCheck m_wakeCheck{SystemWakeAnswers};
  fw::UniqueIcon m_startupIcon;  // the icon given to the tray at start-up; the tray keeps later ones
  Clock& m_clock;
  InputSource& m_input;
  PowerControl* m_power = &SystemPowerInstance();
  TimerService m_timers{m_clock};
  bool m_stopped = false;  // the frame is ending (or the session): nothing more fires or is posted
  // What is due and what rings next.
  AlarmWatch m_watch{m_clock.Zone()};
  // The instant the ringing that is up began, until it is answered; kept across a restart.
  std::optional<UtcMs> m_ringingSince;

  Ringer m_ringer{*this, m_clock, m_input};  // the ringing and what carries it out
  std::optional<UtcMs> m_warmFor;  // the ringing the player was made ready for
  bool m_warmForBelow = true;      // ... with the playlist below, whose state the tray shows
  std::vector<AlarmEntry> m_dueAlarms;  // what the checks found due, for the next WM_ALARM_DUE
  std::unique_ptr<CSnoozeDlg> m_wakeUp;
  RawInputReader m_readRawInput = [](LPARAM input, RAWINPUT& report) {
    UINT size = sizeof(report);
    return ::GetRawInputData(reinterpret_cast<HRAWINPUT>(input), RID_INPUT, &report, &size, sizeof(RAWINPUTHEADER)) !=
           static_cast<UINT>(-1);
  };
  std::optional<PlaylistState> m_preparedPlaylist;  // what the last warm start found
  bool m_configuring = false;  // the configuration dialog is being made (its "iTunes Error" box may be up)
  bool m_sessionEnded = false; // the user is logging off: the process may be ended at any instant
  bool m_showingSnoozeDialog = false;  // the hidden command's dialog is up; another would nest in it
};
