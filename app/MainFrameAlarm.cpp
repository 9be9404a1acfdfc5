// The alarm sequence: play, ramp the volume, ask Snooze or Stop, and act on the answer.
#include "app/MainFrame.h"
#include "app/RampState.h"
#include "player/ITunesSession.h"
#include "settings/wruntime_error.h"
#include "ui/SnoozeDlg.h"

namespace {

constexpr int kRampSteps = 70;
constexpr int kFirstRampVolume = 31;
constexpr std::chrono::milliseconds kHeldRoundExtra{100};

}  // namespace

LRESULT CMainFrame::RunAlarm(WPARAM, LPARAM) {
  if (::GetCurrentThreadId() != m_ownerThreadId) fw::ShowMessageBox(m_hWnd, L"main thread error", nullptr, MB_OK);
  if (fw::ClosePending()) return 1;

  fw::ModalLoopScope busy;  // the player calls below may pump messages; the frame stays until we return
  try {
    {
      std::lock_guard snoozeLock(m_snoozeLock);
      m_snoozing = false;
    }
    ITunesSession& session = ITunesSession::Instance();
    if (m_increaseVolume) {
      // This use belongs to the ramp; WM_RAMP_DONE returns it.
      session.Acquire();
      ++m_rampSessionUses;
      m_rampState = kRampRunning;
      session.PutSoundVolume(0);
      m_workers.Start([this] { RampThreadProc(); });
    }
    {
      SessionUse use;
      if (m_minimizeOnAlarm) session.MinimizeWindow();
      session.PlayPlaylist(m_playlistIds, m_playlistName, m_shuffle);
    }

    m_wakeDialogOpen = true;
    if (m_pauseOnAccess) m_workers.Start([this] { InputWatchProc(); });
    INT_PTR answer;
    {
      CSnoozeDlg dialog(this, m_enableSnooze);
      answer = dialog.DoModal();  // a close request ends it as Stop
    }
    m_wakeDialogOpen = false;

    if (answer == IDOK) {
      {
        SessionUse use;
        session.Play();
        session.NextTrack();
        session.Stop();
      }
      m_rampState = kRampStopped;
      const AlarmEntry snooze = SnoozeAlarmFrom(m_clock.LocalTime(), m_snoozeMinutes);
      std::lock_guard snoozeLock(m_snoozeLock);
      m_snoozeAlarm.SetTime(snooze.Hour(), snooze.Minute());
      m_snoozeAlarm.m_days = snooze.m_days;
      m_snoozing = true;
    } else {
      {
        SessionUse use;
        session.Stop();
      }
      m_rampState = kRampStopped;
      std::lock_guard snoozeLock(m_snoozeLock);
      m_snoozing = false;
    }
    UpdateStatusText();
  } catch (const wruntime_error& error) {
    m_wakeDialogOpen = false;
    UpdateStatusText();
    fw::ShowMessageBox(m_hWnd, error.wwhat(), nullptr, MB_OK);
  }
  return 1;
}

void CMainFrame::RampThreadProc() {
  const std::int32_t interval = m_increaseSeconds.load() * 1000 / kRampSteps;
  // Steps keep to a schedule counted from the start, so the time each wake-up takes does not
  // add up over seventy of them.
  const DWORD start = m_clock.TickCount();
  std::int64_t due = 0;
  auto waitUntilDue = [&] {
    const std::int64_t remaining = due - static_cast<std::int64_t>(m_clock.TickCount() - start);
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
  try {
    ITunesSession::Instance().SetVolume(static_cast<std::uint32_t>(volume));
  } catch (const wruntime_error&) {
    // The ramp holds the session, so the player is already there; a lost step is harmless.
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
  // Ramps cut short by shutdown never see their WM_RAMP_DONE handled.
  for (; m_rampSessionUses > 0; --m_rampSessionUses) ITunesSession::Instance().Release();
}
