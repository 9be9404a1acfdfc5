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
  PostToFrame(WM_USER_ACTIVE);
}

void CMainFrame::IdleWatchProc(unsigned watchId) {
  if (!m_wakeDialogOpen) return;
  for (;;) {
    if (!m_clock.Wait(kIdlePoll, m_stop)) return;
    if (m_accessWatchId != watchId) return;
    const DWORD lastInput = m_input.LastInputTick();
    if (m_clock.TickCount() - lastInput >= kQuietMilliseconds) {
      PostToFrame(WM_USER_IDLE);
      return;
    }
    if (!m_wakeDialogOpen) return;
  }
}

namespace {

// Pause or play for the watches; false when the player cannot be reached, and then nothing
// more happens (the alarm sequence reports an unreachable player itself).
bool TellPlayer(void (ITunesSession::*command)()) {
  try {
    SessionUse use;
    (ITunesSession::Instance().*command)();
    return true;
  } catch (const wruntime_error&) {
    return false;
  }
}

}  // namespace

LRESULT CMainFrame::OnUserActive(WPARAM, LPARAM) {
  // Already paused: a repeated message starts no second idle watch.
  if (!m_wakeDialogOpen || m_pausedForAccess) return 1;
  fw::ModalLoopScope busy;  // a call to the player pumps messages; a close waits for us
  if (m_rampState == kRampRunning) m_rampState = kRampHeld;
  if (m_builtInAlarm) {
    m_sound->Pause();
  } else if (!TellPlayer(&ITunesSession::Pause)) {
    return 1;
  }
  m_pausedForAccess = true;
  StartIdleWatch();
  return 1;
}

LRESULT CMainFrame::OnUserIdle(WPARAM, LPARAM) {
  // Not paused: nothing to play again, and no second input watch.
  if (!m_wakeDialogOpen || !m_pausedForAccess) return 1;
  fw::ModalLoopScope busy;  // a call to the player pumps messages; a close waits for us
  if (m_rampState == kRampHeld) m_rampState = kRampRunning;
  m_pausedForAccess = false;
  if (m_builtInAlarm) {
    m_sound->Resume();
  } else if (!TellPlayer(&ITunesSession::Play)) {
    return 1;
  }
  StartInputWatch();
  return 1;
}
