// Pausing the wake-up music while somebody uses the computer, and playing on after ten quiet
// seconds; the built-in alarm, when it sounds, pauses in the player's place. The watches only
// read the flags and the input clock, wait, and post.
#include "app/MainFrame.h"
#include "app/RampState.h"
#include "player/ITunesSession.h"
#include "settings/wruntime_error.h"

namespace {

constexpr std::chrono::milliseconds kInputPoll{250};
constexpr std::chrono::milliseconds kIdlePoll{1000};
constexpr DWORD kQuietMilliseconds = 10000;

}  // namespace

void CMainFrame::StartInputWatch() {
  const unsigned watchId = ++m_accessWatchId;
  m_workers.Start([this, watchId] { InputWatchProc(watchId); });
}

void CMainFrame::StartIdleWatch() {
  const unsigned watchId = ++m_accessWatchId;
  m_workers.Start([this, watchId] { IdleWatchProc(watchId); });
}

void CMainFrame::InputWatchProc(unsigned watchId) {
  const DWORD start = m_input.LastInputTick();
  if (m_wakeDialogOpen) {
    // Tick counts wrap after 49.7 days; the difference stays right across the wrap.
    while (static_cast<std::int32_t>(m_input.LastInputTick() - start) <= 0) {
      if (!m_clock.Wait(kInputPoll, m_stop)) return;
      if (m_accessWatchId != watchId) return;  // a later watch has taken over
      if (!m_wakeDialogOpen) break;
    }
  }
  // Also posted when the dialog has closed; the handler then ignores it.
  PostToFrame(WM_USER_ACTIVE, watchId);
}

void CMainFrame::IdleWatchProc(unsigned watchId) {
  if (!m_wakeDialogOpen) return;
  for (;;) {
    if (!m_clock.Wait(kIdlePoll, m_stop)) return;
    if (m_accessWatchId != watchId) return;
    const DWORD lastInput = m_input.LastInputTick();
    if (m_clock.TickCount() - lastInput >= kQuietMilliseconds) {
      PostToFrame(WM_USER_IDLE, watchId);
      return;
    }
    if (!m_wakeDialogOpen) return;
  }
}

namespace {

enum class Told { kDone, kNotReached, kPlayerDied };

// Pause or play for the watches. A player that cannot be started is left to the alarm sequence,
// which reports it; one that died under the music leaves the built-in alarm to sound instead.
Told TellPlayer(void (ITunesSession::*command)()) {
  try {
    SessionUse use;
    (ITunesSession::Instance().*command)();
    return ITunesSession::Instance().Lost() ? Told::kPlayerDied : Told::kDone;
  } catch (const wruntime_error&) {
    return Told::kNotReached;
  }
}

}  // namespace

bool CMainFrame::FromTheCurrentWatch(WPARAM watchId) const {
  // An older watch's message (a newer one has taken over) or one no watch sent does nothing:
  // each would pause or play the player, starting it afresh when nothing holds it.
  return watchId == static_cast<WPARAM>(m_accessWatchId.load()) && !fw::ClosePending();
}

LRESULT CMainFrame::OnUserActive(WPARAM watchId, LPARAM) {
  // Already paused: a repeated message starts no second idle watch.
  if (!FromTheCurrentWatch(watchId) || !m_wakeDialogOpen || m_pausedForAccess) return 1;
  fw::ModalLoopScope busy;  // a call to the player pumps messages; a close waits for us
  if (m_rampState == kRampRunning) m_rampState = kRampHeld;
  if (m_builtInAlarm) {
    m_sound->Pause();
  } else {
    const Told told = TellPlayer(&ITunesSession::Pause);
    if (told == Told::kNotReached) return 1;
    if (told == Told::kPlayerDied && m_fallbackSound) {
      // Paused from the start: it sounds when the quiet comes, as the music would have.
      m_pausedForAccess = true;
      EndPlaybackCheck();
      StartBuiltInAlarm(L"iTunes could not be started");
    }
  }
  m_pausedForAccess = true;
  StartIdleWatch();
  return 1;
}

LRESULT CMainFrame::OnUserIdle(WPARAM watchId, LPARAM) {
  // Not paused: nothing to play again, and no second input watch.
  if (!FromTheCurrentWatch(watchId) || !m_wakeDialogOpen || !m_pausedForAccess) return 1;
  fw::ModalLoopScope busy;  // a call to the player pumps messages; a close waits for us
  if (m_rampState == kRampHeld) m_rampState = kRampRunning;
  m_pausedForAccess = false;
  if (m_builtInAlarm) {
    m_sound->Resume();
  } else {
    const Told told = TellPlayer(&ITunesSession::Play);
    if (told == Told::kNotReached) return 1;
    if (told == Told::kPlayerDied && m_fallbackSound) {
      EndPlaybackCheck();
      StartBuiltInAlarm(L"iTunes could not be started");
    }
  }
  StartInputWatch();
  return 1;
}
