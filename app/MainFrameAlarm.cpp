// The alarm sequence: play, ramp the volume, ask Snooze or Stop, and act on the answer; and the
// built-in alarm, for when the player cannot be started, finds no playlist or does not play.
#include <algorithm>
#include <optional>
#include <utility>

#include "app/MainFrame.h"
#include "app/RampState.h"
#include "player/ITunesSession.h"
#include "settings/wruntime_error.h"
#include "ui/SnoozeDlg.h"

namespace {

constexpr int kRampSteps = 70;
constexpr int kFirstRampVolume = 31;
constexpr std::chrono::milliseconds kHeldRoundExtra{100};

constexpr unsigned kFullVolume = 100;
constexpr long kPlayerStopped = 0;
// The playback check: a first look this long after the playlist was started, and after a Play
// a second one this much later.
constexpr std::chrono::milliseconds kFirstPlaybackLook{20000};
constexpr std::chrono::milliseconds kSecondPlaybackLook{10000};
constexpr std::chrono::milliseconds kCheckSlice{1000};

// Counts a ringing among those a log-off must answer for, from the moment it reached the player
// until it has told the player Snooze or Stop itself.
class PlayerAnswerOwed {
 public:
  explicit PlayerAnswerOwed(int& count) : m_count(count) {}
  ~PlayerAnswerOwed() { Settle(); }
  PlayerAnswerOwed(const PlayerAnswerOwed&) = delete;
  PlayerAnswerOwed& operator=(const PlayerAnswerOwed&) = delete;
  void Begin() {
    if (!m_owed) ++m_count;
    m_owed = true;
  }
  void Settle() {
    if (m_owed) --m_count;
    m_owed = false;
  }

 private:
  int& m_count;
  bool m_owed = false;
};

}  // namespace

LRESULT CMainFrame::RunAlarm(WPARAM, LPARAM) {
  if (::GetCurrentThreadId() != m_ownerThreadId) fw::ShowMessageBox(m_hWnd, L"main thread error", nullptr, MB_OK);
  if (fw::ClosePending()) return 1;

  fw::ModalLoopScope busy;  // the player calls below may pump messages; the frame stays until we return
  bool fromSnooze;
  {
    std::lock_guard snoozeLock(m_snoozeLock);
    fromSnooze = m_snoozing;
    m_snoozing = false;
  }
  // A volume kept from before a snoozed ringing is the one to put back, and so is one kept by a
  // ringing still unanswered under this one (reading it now would read that ringing's ramp);
  // any other is stale.
  if (!fromSnooze && m_ringingsOnPlayer == 0) m_volumeBeforeAlarm.reset();
  // A ringing that interrupts another takes the sound over: it tries the player afresh.
  EndPlaybackCheck();
  StopBuiltInAlarm();
  m_pausedForAccess = false;

  // Made a minute ago for this ringing: the player is up and the playlist found. Its use of the
  // session lasts until the playlist has been started.
  std::unique_ptr<WarmStart> warm = TakeWarmStart();
  ITunesSession& session = ITunesSession::Instance();
  // The player made ready may have died within the minute: this ringing starts one afresh.
  if (warm && warm->holdsSession && !session.Alive()) warm.reset();
  bool playerReached = false;
  PlayerAnswerOwed owed(m_ringingsOnPlayer);
  std::wstring failure;  // why the built-in alarm sounds instead of the player
  try {
    if (m_increaseVolume) {
      // This use belongs to the ramp; WM_RAMP_DONE returns it.
      session.Acquire();
      ++m_rampSessionUses;
      playerReached = true;
      owed.Begin();
      m_rampState = kRampRunning;
      if (m_restoreVolume && !m_volumeBeforeAlarm) m_volumeBeforeAlarm = session.SoundVolume();
      // Each call pumps messages: after a log-off meanwhile nothing more is changed.
      if (!m_sessionEnded) {
        session.PutSoundVolume(0);
        StartRampThread();
      }
    }
    SessionUse use;
    playerReached = true;
    owed.Begin();
    bool playing = false;
    if (m_sessionEnded) {
      // Logged off while the player was being reached: it is asked nothing more.
    } else if (warm && warm->playlist) {
      session.PlayFound(*warm->playlist, m_shuffle);
      playing = true;
    } else {
      // Warm, the window was minimised a minute ago; the playlist missing then is looked for again.
      if (m_minimizeOnAlarm && !warm) session.MinimizeWindow();
      playing = session.PlayPlaylist(m_playlistIds, m_playlistName, m_shuffle);
    }
    warm.reset();
    if (m_sessionEnded) {
      // The log-off's Stop came between the playlist's calls, which went on to play it.
      if (playing && !session.Lost()) session.Stop();
    } else if (playing && !session.Lost()) {
      // A player that died on the way has started nothing, whatever it was told.
      StartPlaybackCheck();
    } else if (m_fallbackSound) {
      failure = session.Lost() ? L"iTunes could not be started"
                               : L"The playlist \"" + m_playlistName + L"\" was not found in iTunes";
    }
  } catch (const wruntime_error& error) {
    if (!m_fallbackSound) {
      m_wakeDialogOpen = false;
      UpdateStatusText();
      fw::ShowMessageBox(m_hWnd, error.wwhat(), nullptr, MB_OK);
      return 1;
    }
    failure = L"iTunes could not be started";
    if (m_increaseVolume && !playerReached) {
      // The ramp raises the built-in alarm instead; it holds no use of a player that is not there.
      m_rampState = kRampRunning;
      StartRampThread();
    }
  }
  warm.reset();
  if (!failure.empty() && !m_sessionEnded) StartBuiltInAlarm(failure);

  m_wakeDialogOpen = true;
  if (m_pauseOnAccess) StartInputWatch();
  INT_PTR answer;
  {
    CSnoozeDlg dialog(this, m_enableSnooze);
    answer = dialog.DoModal();  // a close request ends it as Stop
  }
  m_wakeDialogOpen = false;
  // The log-off has answered this ringing already, and the process may be ended at any instant.
  if (m_sessionEnded) return 1;
  // Snooze silences the built-in alarm until the snooze rings, which tries the player first.
  StopBuiltInAlarm();
  m_pausedForAccess = false;
  // Before the player's Stop, so a late ramp step cannot undo the volume put back.
  m_rampState = kRampStopped;

  try {
    // A close answers every stacked ringing as Stop: the first one's Stop and volume do for all,
    // and the others would only start the player afresh once the first has let it go.
    if (playerReached && !(fw::ClosePending() && m_playerStoppedForClose)) {
      AnswerOnPlayer(answer);
      m_playerStoppedForClose = fw::ClosePending() && answer != IDOK;
    }
    owed.Settle();
    // Only now: the check may hold the last use of the player, and letting it go first would
    // start the player afresh just to tell it the answer.
    EndPlaybackCheck();
  } catch (const wruntime_error& error) {
    EndPlaybackCheck();
    if (!m_fallbackSound) {
      UpdateStatusText();
      fw::ShowMessageBox(m_hWnd, error.wwhat(), nullptr, MB_OK);
      return 1;
    }
    // The player went away while the dialog was up; the answer still counts, so a snooze
    // still rings again.
  }
  if (answer == IDOK) {
    const AlarmEntry snooze = SnoozeAlarmFrom(m_clock.LocalTime(), m_snoozeMinutes);
    std::lock_guard snoozeLock(m_snoozeLock);
    m_snoozeAlarm.SetTime(snooze.Hour(), snooze.Minute());
    m_snoozeAlarm.m_days = snooze.m_days;
    m_snoozing = true;
  } else {
    std::lock_guard snoozeLock(m_snoozeLock);
    m_snoozing = false;
  }
  UpdateStatusText();
  // A snooze of a minute is due before the next minute's check could make it ready.
  WarmUpIfDue();
  return 1;
}

void CMainFrame::AnswerOnPlayer(INT_PTR answer) {
  ITunesSession& session = ITunesSession::Instance();
  SessionUse use;
  if (answer == IDOK) {
    session.Play();
    session.NextTrack();
  }
  session.Stop();
  // Only a ramp changed the volume; without one nothing was read and nothing goes back.
  if (answer != IDOK)
    if (const std::optional<long> volume = std::exchange(m_volumeBeforeAlarm, std::nullopt))
      session.PutSoundVolume(*volume);
}

LRESULT CMainFrame::OnEndSession(WPARAM ending, LPARAM) {
  // FALSE: the log-off was cancelled, and the program carries on.
  if (!ending || m_sessionEnded) return 0;
  // Once the log-off is answered the process may be ended at any instant, without the unwinding
  // a close gets: what an open wake-up's Stop and the frame's end would do is done now, and
  // handlers further down the stack return without doing more.
  fw::ModalLoopScope busy;  // a call to the player pumps messages; a close waits for us
  m_sessionEnded = true;
  StopWorkers();
  m_rampState = kRampStopped;
  {
    std::lock_guard trayLock(m_trayLock);
    m_tray.Uninstall();
  }
  // COM refuses calls out of a thread that owes an answer to a message another thread sent, as
  // the system's log-off is: the log-off is answered first, and the player is told at once after.
  if (::InSendMessage()) ::ReplyMessage(0);
  m_logOffAnswerOwed = m_ringingsOnPlayer > 0;
  // Inside a call to the player the calls may still be refused; they are made again as soon as
  // this returns, before the close.
  if (!LetGoOfThePlayerAtLogOff()) PostMessage(WM_LOG_OFF_PLAYER);
  // Not ended by the system after all, the program ends by itself.
  fw::CloseAfterModalLoops(m_hWnd);
  return 0;
}

// Stops a ringing's player and lets go of it; false when the player is there but refused the
// calls, with nothing let go.
bool CMainFrame::LetGoOfThePlayerAtLogOff() {
  if (m_logOffAnswerOwed) {
    try {
      SessionUse use;
      if (!ITunesSession::Instance().CallsAllowed()) return false;
      AnswerOnPlayer(IDCANCEL);
    } catch (const wruntime_error&) {
      // A player that went first has nothing left to stop.
    }
    m_logOffAnswerOwed = false;
  }
  ReturnRampSessionUses();  // with the playback check and the built-in alarm
  ReleaseWarmStart();
  return true;
}

LRESULT CMainFrame::OnLogOffPlayer(WPARAM, LPARAM) {
  if (::GetCurrentThreadId() != m_ownerThreadId || !m_sessionEnded) return 0;
  fw::ModalLoopScope busy;  // the close waits for the player's last calls
  if (!LetGoOfThePlayerAtLogOff()) {
    m_logOffAnswerOwed = false;  // refused twice: the player keeps its state
    LetGoOfThePlayerAtLogOff();
  }
  return 0;
}

void CMainFrame::StartRampThread() {
  m_rampVolume = 0;
  m_workers.Start([this] { RampThreadProc(); });
}

void CMainFrame::StartBuiltInAlarm(const std::wstring& reason) {
  // Mid-ramp it comes in at the ramp's level and rises with it; otherwise at full volume.
  const unsigned volume = m_rampState != kRampStopped ? m_rampVolume : kFullVolume;
  m_builtInAlarm = true;
  const bool sounding = m_sound->Start(volume);
  if (sounding && m_pausedForAccess) m_sound->Pause();
  ShowBalloon(reason + (sounding ? L": playing the built-in alarm" : L", and no sound could be played"));
}

void CMainFrame::StopBuiltInAlarm() {
  if (!m_builtInAlarm) return;
  m_builtInAlarm = false;
  m_sound->Stop();
}

void CMainFrame::StartPlaybackCheck() {
  if (!m_fallbackSound) return;
  const unsigned checkId = ++m_playbackCheckId;
  try {
    // The check keeps the player's object, so what it asks is asked of the player it started.
    ITunesSession::Instance().Acquire();
    m_checkHoldsSession = true;
  } catch (const wruntime_error&) {
    return;  // the caller holds the session, so this does not happen
  }
  m_workers.Start([this, checkId] { PlaybackCheckWait(checkId, kFirstPlaybackLook, WM_PLAYBACK_CHECK); });
}

void CMainFrame::EndPlaybackCheck() {
  ++m_playbackCheckId;
  if (m_checkHoldsSession) {
    m_checkHoldsSession = false;
    ITunesSession::Instance().Release();
  }
}

void CMainFrame::PlaybackCheckWait(unsigned checkId, std::chrono::milliseconds delay, UINT message) {
  // Waits in slices from one start, so an answered alarm ends the wait within a slice and the
  // slices do not add up to more than the delay.
  const DWORD start = m_clock.TickCount();
  for (;;) {
    if (m_playbackCheckId != checkId) return;
    const std::int64_t remaining = delay.count() - static_cast<std::int64_t>(m_clock.TickCount() - start);
    if (remaining <= 0) break;
    if (!m_clock.Wait(std::min(std::chrono::milliseconds(remaining), kCheckSlice), m_stop)) return;
  }
  if (m_playbackCheckId == checkId) PostToFrame(message, checkId);
}

void CMainFrame::RecheckLater(unsigned checkId) {
  m_workers.Start([this, checkId] { PlaybackCheckWait(checkId, kSecondPlaybackLook, WM_PLAYBACK_RECHECK); });
}

namespace {

enum class Playback { Playing, Stopped, Unreachable };

// Only a stopped player counts as silent; fast-forward and rewind are playing, and a player that
// does not answer the question is taken at its word that it plays.
Playback LookAtPlayer() {
  try {
    SessionUse use;
    const std::optional<long> state = ITunesSession::Instance().PlayerState();
    // A player whose server died answers nothing either, and plays nothing.
    if (ITunesSession::Instance().Lost()) return Playback::Unreachable;
    return state && *state == kPlayerStopped ? Playback::Stopped : Playback::Playing;
  } catch (const wruntime_error&) {
    return Playback::Unreachable;
  }
}

}  // namespace

LRESULT CMainFrame::OnPlaybackCheck(WPARAM checkId, LPARAM) {
  if (checkId != m_playbackCheckId || !m_wakeDialogOpen) return 1;
  fw::ModalLoopScope busy;  // a call to the player pumps messages; a close waits for us
  // Paused on purpose by the pause on computer access: nothing to put right.
  if (m_pausedForAccess) {
    EndPlaybackCheck();
    return 1;
  }
  const Playback playback = LookAtPlayer();
  // The call pumps messages: the alarm may have been answered meanwhile.
  if (checkId != m_playbackCheckId || !m_wakeDialogOpen) return 1;
  switch (playback) {
    case Playback::Playing:
      EndPlaybackCheck();
      break;
    case Playback::Stopped:
      try {
        SessionUse use;
        ITunesSession::Instance().Play();
        if (checkId == m_playbackCheckId && m_wakeDialogOpen) RecheckLater(static_cast<unsigned>(checkId));
      } catch (const wruntime_error&) {
        EndPlaybackCheck();
        StartBuiltInAlarm(L"iTunes could not be started");
      }
      break;
    case Playback::Unreachable:
      EndPlaybackCheck();
      StartBuiltInAlarm(L"iTunes could not be started");
      break;
  }
  return 1;
}

LRESULT CMainFrame::OnPlaybackRecheck(WPARAM checkId, LPARAM) {
  if (checkId != m_playbackCheckId || !m_wakeDialogOpen) return 1;
  fw::ModalLoopScope busy;  // a call to the player pumps messages; a close waits for us
  if (m_pausedForAccess) {
    EndPlaybackCheck();
    return 1;
  }
  const Playback playback = LookAtPlayer();
  // The call pumps messages: an answer meanwhile has ended the check and the ringing.
  if (checkId != m_playbackCheckId || !m_wakeDialogOpen) return 1;
  EndPlaybackCheck();
  if (playback == Playback::Stopped) StartBuiltInAlarm(L"iTunes did not start playing");
  if (playback == Playback::Unreachable) StartBuiltInAlarm(L"iTunes could not be started");
  return 1;
}

void CMainFrame::RampThreadProc() {
  const std::int32_t interval = m_increaseSeconds.load() * 1000 / kRampSteps;
  // Steps keep to a schedule counted from the start, so the time each wake-up takes does not
  // add up over seventy of them.
  // Counted in awake time: after a sleep mid-ramp the steps carry on where they stood.
  const std::uint64_t start = m_clock.AwakeMilliseconds();
  std::int64_t due = 0;
  auto waitUntilDue = [&] {
    const std::int64_t remaining = due - static_cast<std::int64_t>(m_clock.AwakeMilliseconds() - start);
    if (remaining > 0) return m_clock.Wait(std::chrono::milliseconds(remaining), m_stop);
    return !m_stop.Stopped();
  };
  int step = 0;
  while (m_rampState != kRampStopped) {
    due += interval;
    if (!waitUntilDue()) return;
    if (m_rampState == kRampHeld) {
      // A held round does not count.
      due += kHeldRoundExtra.count();
      if (!waitUntilDue()) return;
      --step;
    } else {
      PostToFrame(WM_RAMP_VOLUME, static_cast<WPARAM>(step + kFirstRampVolume));
    }
    if (++step == kRampSteps) break;
  }
  PostToFrame(WM_RAMP_DONE);
}

LRESULT CMainFrame::OnRampVolume(WPARAM volume, LPARAM) {
  if (::GetCurrentThreadId() != m_ownerThreadId) return 1;
  // A step posted just before Stop or Snooze arrives after them: it would undo the volume put
  // back at Stop.
  if (m_rampState == kRampStopped || fw::ClosePending()) return 1;
  // The ramp's steps run from its first volume to full; anything else is no step of ours.
  if (volume < static_cast<WPARAM>(kFirstRampVolume) || volume > kFullVolume) return 1;
  // Only a ramp that holds the player may change its volume: a step with none (a ramp already
  // done, a message from elsewhere) would start the player afresh just to set it.
  if (!m_builtInAlarm && m_rampSessionUses == 0) return 1;
  fw::ModalLoopScope busy;  // a call to the player pumps messages; a close waits for us
  m_rampVolume = static_cast<unsigned>(volume);
  if (m_builtInAlarm) {
    m_sound->SetVolume(m_rampVolume);
    return 1;
  }
  try {
    ITunesSession::Instance().SetVolume(static_cast<std::uint32_t>(volume));
  } catch (const wruntime_error&) {
    // The ramp holds the session, so the player is already there; a lost step is harmless.
  }
  // The step found the player's server gone, and the music with it: the built-in alarm takes
  // over at the ramp's level.
  if (m_wakeDialogOpen && m_fallbackSound && ITunesSession::Instance().Lost()) {
    EndPlaybackCheck();
    StartBuiltInAlarm(L"iTunes could not be started");
  }
  return 1;
}

LRESULT CMainFrame::OnRampDone(WPARAM, LPARAM) {
  if (m_rampSessionUses > 0) {
    --m_rampSessionUses;
    ITunesSession::Instance().Release();
  }
  return 1;
}

void CMainFrame::ReturnRampSessionUses() {
  // Ramps and checks cut short by shutdown never see their last message handled.
  for (; m_rampSessionUses > 0; --m_rampSessionUses) ITunesSession::Instance().Release();
  EndPlaybackCheck();
  StopBuiltInAlarm();
}
