// The warm start: a minute before a ringing the player is started, minimised and the playlist
// looked up, without anything that sounds or changes what the user may be listening to, so that
// at the minute the music only has to be started.
#include "app/MainFrame.h"
#include "player/ITunesSession.h"
#include "settings/wruntime_error.h"

std::optional<UtcMs> CMainFrame::RingingWithinLead(UtcMs now) {
  if (!m_alarmEnabled) return std::nullopt;
  std::lock_guard scheduleLock(m_scheduleLock);
  std::lock_guard snoozeLock(m_snoozeLock);
  const std::optional<UtcMs> next = m_alarmClock.NextRinging(m_schedule, SnoozeState{m_snoozing, m_snoozeAlarm}, now);
  if (!next || *next - kWarmStartLead > now) return std::nullopt;
  return next;
}

void CMainFrame::WarmUpIfDue() {
  if (fw::ClosePending() || m_stop.Stopped()) return;
  const std::optional<UtcMs> at = RingingWithinLead(m_clock.UtcNow());
  if (m_warm && (!at || m_warm->at != *at)) ReleaseWarmStart();
  if (!at || m_warm) return;

  fw::ModalLoopScope busy;  // the player's calls may pump messages; a close waits for us
  auto warm = std::make_unique<WarmStart>(*at);
  ITunesSession& session = ITunesSession::Instance();
  try {
    session.Acquire();
    warm->holdsSession = true;
    if (m_minimizeOnAlarm) session.MinimizeWindow();
    warm->playlist = session.FindPlaylist(m_playlistIds, m_playlistName);
  } catch (const wruntime_error&) {
    // The minute tries the player again from scratch, and sounds the built-in alarm if that
    // fails too.
  }
  // Kept only while its ringing is still the next one: the calls above take their time.
  if (warm->holdsSession && RingingWithinLead(m_clock.UtcNow()) == at) m_warm = std::move(warm);
  warm.reset();
  // With the player now running, the check also looks for the playlist.
  RunPreflight();
}

std::unique_ptr<CMainFrame::WarmStart> CMainFrame::TakeWarmStart() {
  // A Test Launch before the minute leaves the warm start to the ringing it was made for.
  if (!m_warm || m_clock.UtcNow() < m_warm->at) return nullptr;
  return std::move(m_warm);
}

LRESULT CMainFrame::OnWarmStart(WPARAM, LPARAM) {
  WarmUpIfDue();
  return 1;
}
